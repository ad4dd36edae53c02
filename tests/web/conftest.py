"""Fixtures of the browser lane: the page built by scripts/build-web, served
from 127.0.0.1 with Python's own server as a player would host it, a browser
(Debian's Chromium, or Firefox ESR) driven by puppeteer-core, or WebKitGTK by
Selenium (webkit.py), pictures made
here, and the Linux build on a private Xvfb for the screens to compare with."""
from __future__ import annotations

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "desktop"))
sys.path.insert(0, str(HERE))

import browser  # noqa: E402
from suite_fixtures import linux_build, scratch  # noqa: E402,F401  (the fixtures every suite shares)
import player  # noqa: E402
import session  # noqa: E402

EXECUTABLES = {"chromium": "/usr/bin/chromium", "firefox": "/usr/bin/firefox-esr",
               "webkit": "/usr/bin/WebKitWebDriver"}


def pytest_addoption(parser):
    parser.addoption("--site", required=True, help="the page's folder, e.g. build-web/site")
    parser.addoption("--linux-build-dir", default=None,
                     help="the Linux build (leapwick, its GTK helper, imgs/) whose screens the page's are "
                          "compared with; without it that comparison is skipped")
    parser.addoption("--browser", action="append", choices=sorted(EXECUTABLES),
                     help="the browsers to play the page in (default: chromium)")
    parser.addoption("--web-out", default=None, help="where screenshots and logs go (default: <site>/../web-out)")


def pytest_generate_tests(metafunc):
    if "kind" in metafunc.fixturenames:
        metafunc.parametrize("kind", metafunc.config.getoption("--browser") or ["chromium"], scope="session")


@pytest.fixture(scope="session")
def site(request) -> Path:
    path = Path(request.config.getoption("--site")).resolve()
    for needed in ("index.html", "leapwick.js", "leapwick.wasm", "leapwick.data"):
        if not (path / needed).exists():
            pytest.exit(f"{path / needed} is missing: build the page first (scripts/build-web)", returncode=2)
    return path


@pytest.fixture(scope="session")
def art(site) -> Path:
    """The game's own pictures, which the screen checks compare with."""
    return HERE.parents[1] / "imgs"


@pytest.fixture(scope="session")
def out_root(request, site) -> Path:
    root = Path(request.config.getoption("--web-out") or site.parent / "web-out").resolve()
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    return root


@pytest.fixture(scope="session")
def url(site, out_root):
    """The page, served as `scripts/run --web` serves it."""
    log = open(out_root / "server.log", "wb")
    server = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                              cwd=site, stdout=subprocess.PIPE, stderr=log, start_new_session=True,
                              preexec_fn=session.die_with_parent)
    line = server.stdout.readline().decode()
    m = re.search(r"port (\d+)", line)
    assert m, f"the server did not say its port: {line!r}"
    yield f"http://127.0.0.1:{m.group(1)}/"
    session.kill_group(server)
    log.close()


@pytest.fixture(autouse=True)
def test_out_dir(request, out_root) -> Path:
    d = out_root / player.safe_name(request.node.nodeid)
    player.evidence_dir = d
    return d


@pytest.fixture(scope="session")
def driver(kind, scratch, out_root):
    if kind == "webkit":
        # WebKitGTK shows on a display of the lane's own (tests/web/webkit.py).
        import webkit
        with session.XvfbSession(scratch / "x-webkit", size=(1400, 1000), window_manager=False) as x:
            d = webkit.WebKitDriver(x, out_root / f"{kind}.log")
            with open(out_root / "browsers.txt", "a") as f:
                f.write(f"{kind}: {d.version}\n")
            yield d
            d.close()
        return
    d = browser.Driver(kind, EXECUTABLES[kind], scratch / f"profile-{kind}", out_root / f"{kind}.log")
    with open(out_root / "browsers.txt", "a") as f:
        f.write(f"{kind}: {d.version}\n")
    yield d
    d.close()


@pytest.fixture
def page(driver, url, art, test_out_dir):
    """The page freshly loaded: the game on its setup screen."""
    g = browser.PageGame(driver, url, art, test_out_dir)
    g.start()
    return g


@pytest.fixture(scope="session")
def xsession(linux_build, scratch):
    if linux_build is None:
        pytest.skip("no Linux build given (--linux-build-dir)")
    with session.XvfbSession(scratch / "x") as x:
        yield x


@pytest.fixture
def linux_game(request, xsession, linux_build, scratch, test_out_dir):
    work = player.game_folder(linux_build / "imgs", Path(tempfile.mkdtemp(prefix="cwd-", dir=scratch)))
    g = player.Game(xsession, [linux_build / "leapwick"], work, test_out_dir / "linux")
    request.addfinalizer(g.stop)
    return g.start()
