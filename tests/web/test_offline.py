"""The page as an app: installable from its manifest, and played without a
network after one visit, from the files its service worker keeps under a
cache named by the build; a new build on the server replaces the kept one at
the next visit, and no page ever holds files of both.

Each test serves its own copy of the site, so it can stop the server (the
network gone) or change the files (a new build, its worker made by the
build's own script, packaging/web/offline.cmake)."""
from __future__ import annotations

import base64
import io
import re
import shutil
import subprocess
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


class Server:
    """Python's own server on a folder of ours, stopped when the test wants no network."""

    def __init__(self, folder: Path, log: Path):
        log.parent.mkdir(parents=True, exist_ok=True)
        self.log = open(log, "ab")
        self.proc = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                     cwd=folder, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True,
                                     preexec_fn=session.die_with_parent)
        m = re.search(r"port (\d+)", self.proc.stdout.readline().decode())
        assert m, "the server did not say its port"
        self.url = f"http://127.0.0.1:{m.group(1)}/"

    def stop(self) -> None:
        session.kill_group(self.proc)
        self.log.close()


@pytest.fixture
def own_site(site, scratch, request, test_out_dir):
    """A copy of the site, served by a server of the test's own."""
    folder = scratch / f"site-{request.node.name}"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(site, folder)
    server = Server(folder, test_out_dir / "server.log")
    yield folder, server
    if server.proc.poll() is None:
        server.stop()


def play(g, kind: str, scratch: Path, what: str) -> None:
    """Into play with a picked runner; in Firefox, whose picks the lane cannot
    make (test_page.py), the game's answer to a factor without a picture."""
    if kind == "firefox":
        g.enter_factor("1")
        g.save(what, g.wait_for(f"{what}: the error screen (no picture picked)", screens.error_problem, timeout=15))
        g.wait_setup(f"{what}: the setup screen after the error screen", timeout=15)
        return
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


def wait_kept(g, build: str, timeout: float = 60, controlled: bool = True) -> dict:
    """Until the page's worker has this build's cache, and that cache only,
    and (unless this is the first visit) serves the page."""
    seen = {}

    def kept():
        seen.clear()
        seen.update(eval_soon(g, KEPT) or {})
        if seen.get("supported") is False:
            pytest.fail("this browser's page has no service workers")
        return (seen.get("controlled") or not controlled) and seen.get("active") == "activated" and seen.get("caches") == [f"leapwick-{build}"]
    try:
        session.wait_until(f"the page kept as build {build} by its worker", kept, timeout=timeout, step=0.25)
    except AssertionError as e:
        raise AssertionError(f"{e}; last seen {seen}") from None
    return seen


def test_after_one_visit_the_game_plays_without_a_network(driver, own_site, art, test_out_dir, scratch, kind):
    folder, server = own_site
    build = build_of(folder)
    g = browser.PageGame(driver, server.url, art, test_out_dir)
    g.start()
    g.wait_setup("the setup screen on the first visit")
    wait_kept(g, build, controlled=False)

    server.stop()
    gone = g.eval("fetch('not-kept-' + Date.now()).then(() => 'answered', () => 'no network')")
    assert gone == "no network", "the server still answers"
    g.start()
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


def test_a_new_build_replaces_the_kept_one_at_the_next_visit(driver, own_site, art, test_out_dir, scratch, kind):
    folder, server = own_site
    old_build = build_of(folder)
    noting = "init_script" in getattr(driver, "ops", ("init_script",))
    script = driver.call("init_script", js=NOTE_BUILDS)["id"] if noting else None
    try:
        g = browser.PageGame(driver, server.url, art, test_out_dir)
        g.start()
        g.wait_setup("the setup screen of the first build")
        wait_kept(g, old_build, controlled=False)

        new = scratch / "site-rebuilt"
        shutil.rmtree(new, ignore_errors=True)
        new_build = rebuild(folder, new)
        assert new_build != old_build
        # The server takes the new build, its worker last.
        for path in sorted(new.rglob("*"), key=lambda p: p.name == "sw.js"):
            if path.is_file():
                shutil.copy(path, folder / path.relative_to(new))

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
        wait_kept(g, new_build)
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
