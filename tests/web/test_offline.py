"""The page as an app: installable from its manifest, and played without a
network after one visit, from the files its service worker keeps under a
cache named by its scope and the build; a new build on the server replaces
the kept one at the next visit, no page ever holds files of two builds, and
two installs on one origin (/a/ and /b/) keep each their own.

Each test serves its own copy of the site, at the server's root or in a
sub-folder as hosts and portals do, so it can stop the server (the network
gone) or change the files (a new build, its worker made by the build's own
script, packaging/web/offline.cmake). That server tells the browser to keep
nothing in its HTTP cache (and Chromium's is cleared before a load without a
network): what answers without a network is the worker or nothing."""
from __future__ import annotations

import base64
import hashlib
import io
import json
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest
from PIL import Image

import browser
import pictures
import screens
import session

ROOT = Path(__file__).resolve().parents[2]
OFFLINE = ROOT / "packaging" / "web" / "offline.cmake"
WORKER = ROOT / "packaging" / "web" / "sw.js"

# Python's own server, its answers marked to be kept by no HTTP cache.
SERVE = """
import http.server
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()
http.server.test(HandlerClass=Handler, bind='127.0.0.1', port=0)
"""

# Where the tests serve the site: the server's root, and a sub-folder.
PLACES = {"at-the-root": "", "in-a-sub-folder": "games/leapwick/"}


class Server:
    """A server of the test's own on a folder, stopped when the test wants no network."""

    def __init__(self, folder: Path, log: Path):
        log.parent.mkdir(parents=True, exist_ok=True)
        self.log = open(log, "ab")
        self.proc = subprocess.Popen(["/usr/bin/python3", "-u", "-c", SERVE],
                                     cwd=folder, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True,
                                     preexec_fn=session.die_with_parent)
        m = re.search(r"port (\d+)", self.proc.stdout.readline().decode())
        assert m, "the server did not say its port"
        self.url = f"http://127.0.0.1:{m.group(1)}/"

    def stop(self) -> None:
        session.kill_group(self.proc)
        self.log.close()


@pytest.fixture
def served(scratch, test_out_dir):
    """A folder of the test's own, served by a server of its own."""
    folder = Path(tempfile.mkdtemp(prefix="served-", dir=scratch))
    server = Server(folder, test_out_dir / "server.log")
    yield folder, server
    if server.proc.poll() is None:
        server.stop()


@pytest.fixture(params=list(PLACES.values()), ids=list(PLACES))
def place(request) -> str:
    return request.param


@pytest.fixture
def own_site(site, served, place):
    """A copy of the site, served at `place` of a server of the test's own:
    (its folder, the server, the page's address)."""
    root, server = served
    folder = root / place
    shutil.copytree(site, folder, dirs_exist_ok=True)
    return folder, server, server.url + place


def offline_start(g, kind: str, server: Server) -> None:
    """The page loaded again, the server stopped and nothing of it in the browser's HTTP cache."""
    if server.proc.poll() is None:
        server.stop()
    gone = eval_soon(g, "fetch('not-kept-' + Date.now()).then(() => 'answered', () => 'no network')")
    assert gone in ("no network", None), "the server still answers"
    if kind == "chromium":
        g.driver.call("cdp", method="Network.clearBrowserCache")
    g.start()


def play(g, kind: str, scratch: Path, what: str) -> None:
    """Into play with a picked runner."""
    runner = scratch / "offline runner.png"
    pictures.solid(pictures.MAGENTA).save(runner)
    g.pick(runner)
    g.wait_setup(f"{what}: the preview", lambda img: screens.preview_problem(img, g.art, pictures.MAGENTA))
    g.enter_factor("1")
    g.save(what, g.wait_play(pictures.MAGENTA, (40, 60), what, timeout=15))


def build_of(folder: Path) -> str:
    m = re.search(r"const BUILD = '([0-9a-f]+)'", (folder / "sw.js").read_text()) if (folder / "sw.js").exists() else None
    assert m, f"{folder} has no service worker naming its build"
    return m.group(1)


KEPT = """(async () => {
  if (!navigator.serviceWorker) return { supported: false };
  const reg = await navigator.serviceWorker.getRegistration();
  return { supported: true, controlled: !!navigator.serviceWorker.controller,
           active: reg && reg.active ? reg.active.state : null, caches: await caches.keys() };
})()"""


# What the drivers say when a page went away under a command.
NAVIGATING = re.compile(r"context|navigat|detached|destroyed|reload|does not belong to the document|stale|"
                        r"no such handle|object reference", re.I)


def eval_soon(g, js: str):
    """A page expression's value; None while the page is between two documents."""
    try:
        return g.eval(js)
    except browser.DriverError as e:
        if NAVIGATING.search(str(e)):
            return None
        raise


def caches_of(names, build: str) -> list:
    return [n for n in names if n.endswith(build)]


def wait_kept(g, build: str, timeout: float = 60, controlled: bool = True, gone=()) -> dict:
    """Until the page's worker is active and has this build's cache, and none
    of the builds `gone`, and (unless this is the first visit) serves the page."""
    seen = {}

    def kept():
        seen.clear()
        seen.update(eval_soon(g, KEPT) or {})
        if seen.get("supported") is False:
            pytest.fail("this browser's page has no service workers")
        names = seen.get("caches") or []
        # WebKit's page was seen to show its worker "activating" for good once
        # the worker served it and had done its activation's work (the old
        # cache gone): a page served by its worker counts as activated.
        active = seen.get("active") == "activated" or (seen.get("controlled") and seen.get("active") == "activating")
        return ((seen.get("controlled") or not controlled) and active
                and len(caches_of(names, build)) == 1 and not any(caches_of(names, b) for b in gone))
    try:
        session.wait_until(f"the page kept as build {build} by its worker", kept, timeout=timeout, step=0.25)
    except AssertionError as e:
        raise AssertionError(f"{e}; last seen {seen}") from None
    return seen


# Which build the page now shown (index.html) and its program (leapwick.js) came from.
SHOWN = ("document.readyState === 'complete' && [document.querySelector('meta[name=leapwick-build-test]') ? 'B' : 'A', "
         "window.leapwickTestBuild || 'A']")


def shown_builds(g, timeout: float = 30) -> list:
    return session.wait_until("the page loaded", lambda: eval_soon(g, SHOWN), timeout=timeout, step=0.25)


# The SHA-256 of every file the worker kept under the cache of a build.
KEPT_FILES = """(async (build) => {
  const name = (await caches.keys()).find((n) => n.endsWith(build));
  if (!name) return null;
  const cache = await caches.open(name);
  const out = {};
  for (const request of await cache.keys()) {
    const body = await (await cache.match(request)).arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
    out[new URL(request.url).pathname] = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return out;
})(%s)"""


def assert_kept_is(g, build: str, folder: Path, scope_path: str) -> None:
    """Every file kept for this build is the file of that build (the folder's)."""
    kept = g.eval(KEPT_FILES % json.dumps(build))
    assert kept, f"no cache of build {build}"
    wrong = {}
    for path, digest in kept.items():
        name = path[len(scope_path):]
        if hashlib.sha256((folder / name).read_bytes()).hexdigest() != digest:
            wrong[name] = digest
    assert not wrong, f"the cache of build {build} holds files of another build: {sorted(wrong)}"


def first_visit(driver, url: str, art, test_out_dir, build: str):
    """The page visited once: the setup screen, and its worker keeping this build."""
    g = browser.PageGame(driver, url, art, test_out_dir)
    g.start()
    g.wait_setup(f"the setup screen on the first visit of {url}")
    wait_kept(g, build, controlled=False)
    return g


def test_after_one_visit_the_game_plays_without_a_network(driver, own_site, art, test_out_dir, scratch, kind):
    folder, server, url = own_site
    build = build_of(folder)
    g = first_visit(driver, url, art, test_out_dir, build)

    offline_start(g, kind, server)
    g.save("offline-setup", g.wait_setup("the setup screen, the page loaded again without a network", timeout=30))
    assert (eval_soon(g, KEPT) or {}).get("controlled"), "the page is not served by its worker"
    play(g, kind, scratch, "play without a network")
    assert g.running()


# Every document the tab loads notes which build its page (index.html) and
# its program (leapwick.js) came from.
NOTE_BUILDS = """
  addEventListener('load', () => {
    const notes = JSON.parse(sessionStorage.getItem('leapwickBuilds') || '[]');
    notes.push([document.querySelector('meta[name=leapwick-build-test]') ? 'B' : 'A', window.leapwickTestBuild || 'A']);
    sessionStorage.setItem('leapwickBuilds', JSON.stringify(notes));
  });
"""


def rebuild(old: Path, new: Path) -> str:
    """A new build of the site: its page and its program changed, and its
    worker made again as the build makes it."""
    shutil.copytree(old, new)
    page = (new / "index.html").read_text()
    (new / "index.html").write_text(page.replace("<title>", '<meta name="leapwick-build-test" content="B">\n<title>', 1))
    (new / "leapwick.js").write_text("var leapwickTestBuild = 'B';\n" + (new / "leapwick.js").read_text())
    subprocess.run(["cmake", f"-DSITE={new}", f"-DTEMPLATE={WORKER}", "-P", str(OFFLINE)], check=True,
                   capture_output=True)
    return build_of(new)


def new_build_of(folder: Path, scratch: Path) -> tuple[Path, str]:
    new = Path(tempfile.mkdtemp(prefix="rebuilt-", dir=scratch)) / "site"
    return new, rebuild(folder, new)


def take(new: Path, folder: Path, names=None) -> None:
    """The host copies files of the new build over the old (all of them, its worker last, unless named)."""
    paths = [p for p in sorted(new.rglob("*"), key=lambda p: p.name == "sw.js") if p.is_file()]
    for path in paths:
        if names is None or path.name in names:
            shutil.copy(path, folder / path.relative_to(new))


def test_a_new_build_replaces_the_kept_one_at_the_next_visit(driver, own_site, art, test_out_dir, scratch, kind):
    folder, server, url = own_site
    old_build = build_of(folder)
    noting = "init_script" in getattr(driver, "ops", ("init_script",))
    script = driver.call("init_script", js=NOTE_BUILDS)["id"] if noting else None
    try:
        g = first_visit(driver, url, art, test_out_dir, old_build)

        new, new_build = new_build_of(folder, scratch)
        assert new_build != old_build
        take(new, folder)

        # The page may load itself again while the driver still looks for
        # the first document's canvas.
        try:
            g.start()
        except browser.DriverError as e:
            if not NAVIGATING.search(str(e)):
                raise

        def new_page():
            return eval_soon(g, "document.readyState === 'complete' && "
                                "!!document.querySelector('meta[name=leapwick-build-test]') && window.leapwickTestBuild")
        session.wait_until("the next visit showing the new build's page and program", lambda: new_page() == "B",
                           timeout=60, step=0.25)
        wait_kept(g, new_build, gone=[old_build])
        g.start()   # the canvas's place, looked up again in the page now shown
        g.wait_setup("the setup screen of the new build")
        play(g, kind, scratch, "play in the new build")
        if noting:
            notes = g.eval("JSON.parse(sessionStorage.getItem('leapwickBuilds') || '[]')")
            assert notes and notes[0] == ["A", "A"] and notes[-1] == ["B", "B"], notes
            mixed = [n for n in notes if n[0] != n[1]]
            assert not mixed, f"a page held files of two builds (page, program): {notes}"
    finally:
        if script is not None:
            driver.call("remove_init_script", id=script)


def test_two_installs_on_one_origin_keep_each_their_own(driver, site, served, art, test_out_dir, scratch, kind):
    """A stable build at /a/ and a test build at /b/ of one host, each visited
    once: without a network both still play, each its own build."""
    root, server = served
    shutil.copytree(site, root / "a")
    b_build = rebuild(root / "a", root / "b")
    a_build = build_of(root / "a")
    g = first_visit(driver, server.url + "a/", art, test_out_dir, a_build)
    g.url = server.url + "b/"
    g.start()
    g.wait_setup("the setup screen at /b/")
    kept = wait_kept(g, b_build, controlled=False)
    assert caches_of(kept["caches"], a_build), f"the install at /b/ deleted the offline copy of /a/: {kept}"
    for where, builds in (("a/", ["A", "A"]), ("b/", ["B", "B"])):
        g.url = server.url + where
        offline_start(g, kind, server)
        g.save(f"offline-{where[0]}",
               g.wait_setup(f"the setup screen of /{where} without a network", timeout=30))
        assert shown_builds(g) == builds, f"/{where} without a network shows another build"


def test_a_host_half_way_through_a_new_build_keeps_the_old(driver, own_site, art, test_out_dir, scratch, kind):
    """A visit while the host has copied the new build's worker and page but
    not yet its program: the old build stays, whole; once the host is done the
    next visit takes the new one, whole, and it plays without a network."""
    folder, server, url = own_site
    old_build = build_of(folder)
    g = first_visit(driver, url, art, test_out_dir, old_build)

    new, new_build = new_build_of(folder, scratch)
    take(new, folder, names={"sw.js", "index.html"})
    g.start()
    g.wait_setup("the setup screen, the host half-way through the new build", timeout=90)
    assert shown_builds(g) == ["A", "A"], "the page came from a half-copied build"
    # The new worker fetched every file and failed on the old program (or, a
    # slip, kept it): its install is over either way.
    settled = ("navigator.serviceWorker.getRegistration().then((reg) => "
               "!!reg && !reg.installing && (reg.waiting ? 'waiting' : reg.active.scriptURL))")
    session.wait_until("the new worker's install over", lambda: eval_soon(g, settled), timeout=60, step=0.25)
    kept = g.eval(KEPT)
    for name in kept["caches"]:
        if name.endswith(new_build):
            assert_kept_is(g, new_build, new, scope_path(url))

    take(new, folder)
    g.start()
    session.wait_until("the next visit showing the new build", lambda: eval_soon(g, SHOWN) == ["B", "B"],
                       timeout=90, step=0.25)
    wait_kept(g, new_build, gone=[old_build])
    assert_kept_is(g, new_build, new, scope_path(url))
    offline_start(g, kind, server)
    g.wait_setup("the setup screen of the new build without a network", timeout=30)
    assert shown_builds(g) == ["B", "B"], "without a network the page holds files of two builds"


def scope_path(url: str) -> str:
    return "/" + url.split("/", 3)[3]


def test_a_tab_of_the_old_build_keeps_it_while_a_new_one_comes(driver, own_site, art, test_out_dir, scratch, kind):
    """A tab of the kept build stays open while another page of the game (an
    iframe here) finds a newer build on the server: the open tab goes on
    loading its own build's files, the new page plays the kept build too, and
    the new build takes over once the old tab is the only one again."""
    folder, server, url = own_site
    old_build = build_of(folder)
    g = first_visit(driver, url, art, test_out_dir, old_build)
    g.start()
    g.wait_setup("the setup screen, served by the worker")
    wait_kept(g, old_build)

    new, new_build = new_build_of(folder, scratch)
    take(new, folder)
    g.eval(f"""(() => {{ const f = document.createElement('iframe'); f.id = 'second';
        f.style = 'position: fixed; left: 0; top: 0; width: 400px; height: 300px';
        f.src = {json.dumps(url)}; document.body.appendChild(f); }})()""")
    # The second page's program has run (its game started), after the new
    # build was looked for and kept.
    started = ("(() => { const w = document.getElementById('second').contentWindow; "
               "return !!(w && w.Module && w.Module.calledRun && w.document.readyState === 'complete'); })()")
    session.wait_until("the second page's game started", lambda: eval_soon(g, started), timeout=90, step=0.25)
    assert caches_of(g.eval("caches.keys()"), new_build), "the new build was not kept"
    second = g.eval("(() => { const w = document.getElementById('second').contentWindow; "
                    "return [w.document.querySelector('meta[name=leapwick-build-test]') ? 'B' : 'A', "
                    "w.leapwickTestBuild || 'A']; })()")
    assert second[0] == second[1], f"the second page holds files of two builds (page, program): {second}"
    loads = g.eval("""Promise.all(['index.html', 'leapwick.js'].map((name) => fetch(name).then((r) => r.text())))
        .then(([page, program]) => [page.includes('leapwick-build-test') ? 'B' : 'A',
                                    program.startsWith("var leapwickTestBuild = 'B'") ? 'B' : 'A'])""")
    assert loads == ["A", "A"], f"the open tab of the kept build now loads the new build's files: {loads}"
    assert shown_builds(g) == ["A", "A"]

    g.eval("document.getElementById('second').remove()")
    g.start()
    session.wait_until("the next visit showing the new build", lambda: eval_soon(g, SHOWN) == ["B", "B"],
                       timeout=90, step=0.25)
    wait_kept(g, new_build, gone=[old_build])


def test_installable_as_an_app(page, kind):
    """Chromium's own check finds nothing wrong; the manifest names the game,
    shows it full screen in landscape, with the logo as icons of 192 and 512 px."""
    if kind != "chromium":
        pytest.skip("the installability check is Chromium's (DevTools protocol)")
    errors = page.driver.call("cdp", method="Page.getInstallabilityErrors", timeout=60)["result"]
    assert errors.get("installabilityErrors") == [], errors
    manifest = page.eval("fetch(document.querySelector('link[rel=manifest]').href).then(r => r.json())")
    assert manifest["name"] == "Leapwick.game" and manifest["display"] in ("fullscreen", "standalone")
    assert manifest["orientation"] == "landscape", manifest
    sizes = set()
    for icon in manifest["icons"]:
        got = page.eval(f"""fetch({icon['src']!r}).then(async r => [r.headers.get('content-type'),
            btoa(String.fromCharCode(...new Uint8Array(await r.arrayBuffer())))])""")
        assert got[0] == "image/png", icon
        with Image.open(io.BytesIO(base64.b64decode(got[1]))) as im:
            assert f"{im.width}x{im.height}" == icon["sizes"] and im.width == im.height, icon
            # The logo's flame, its orange, on a clear square.
            rgba = im.convert("RGBA")
            orange = sum(1 for r, g_, b, a in rgba.getdata() if a > 200 and r > 220 and 100 < g_ < 170 and b < 100)
            assert orange > im.width * im.height // 20 and rgba.getpixel((0, 0))[3] == 0, icon
            sizes.add(im.width)
    assert {192, 512} <= sizes, sizes
