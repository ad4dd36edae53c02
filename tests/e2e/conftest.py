"""Fixtures of the end-to-end suite: one private X server for the run, fixture
pictures made here, and game processes that are always cleaned up."""
from __future__ import annotations

import shutil
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "desktop"))

import leapwick_driver as drv  # noqa: E402
import pictures  # noqa: E402
import screens  # noqa: E402
import sway  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--game-build-dir", required=True, help="CMake build folder holding leapwick and imgs/")
    parser.addoption("--e2e-out", default=None,
                     help="where screenshots and the game's stderr go (default: <build>/e2e-out)")
    parser.addoption("--time-scale", type=float, default=1.0,
                     help="stretch every deadline by this factor (for a game run slowly, e.g. under valgrind)")
    parser.addoption("--session", choices=("x", "sway"), default="x",
                     help="the desktop the game runs on: x (Xvfb with openbox) or sway (a headless Wayland "
                          "session with XWayland; run as an ordinary user, see tests/desktop/sway.py)")


def pytest_configure(config):
    drv.time_scale = config.getoption("--time-scale")


@pytest.fixture(scope="session")
def build_dir(request) -> Path:
    path = Path(request.config.getoption("--game-build-dir")).resolve()
    for needed in ("leapwick", "leapwick-gtk-helper", "imgs"):
        if not (path / needed).exists():
            pytest.exit(f"{path / needed} is missing: build the game first", returncode=2)
    return path


@pytest.fixture(scope="session")
def out_root(request, build_dir) -> Path:
    root = Path(request.config.getoption("--e2e-out") or build_dir / "e2e-out").resolve()
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    return root


@pytest.fixture(scope="session")
def scratch():
    d = Path(tempfile.mkdtemp(prefix="leapwick-e2e-"))
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="session")
def session_kind(request) -> str:
    return request.config.getoption("--session")


@pytest.fixture(scope="session")
def xsession(scratch, session_kind):
    if session_kind == "sway":
        x = sway.SwaySession(scratch / "sway", reader_factory=drv.XReader, time_scale=drv.time_scale)
    else:
        x = drv.XSession(scratch / "x")
    try:
        x.start()
        yield x
    finally:
        x.stop()


@pytest.fixture(scope="session")
def pics(scratch) -> pictures.Pictures:
    return pictures.make(scratch / "pictures")


@pytest.fixture(autouse=True)
def test_out_dir(request, out_root) -> Path:
    """Each test's evidence goes to <out>/<test name>/."""
    d = out_root / drv.safe_name(request.node.nodeid)
    drv.current_out_dir = d
    return d


class Launcher:
    """Starts game processes and ends whatever is still running at teardown."""

    def __init__(self, x, build_dir, scratch, log_dir):
        self.x, self.build_dir, self.scratch, self.log_dir = x, build_dir, scratch, log_dir
        self.games: list[drv.Game] = []

    def __call__(self) -> drv.Game:
        n = len(self.games)
        work = Path(tempfile.mkdtemp(prefix="cwd-", dir=self.scratch))
        g = drv.Game(self.x, self.build_dir, work, self.log_dir / (f"game-{n}" if n else "game"))
        self.games.append(g)
        return g.start()

    def close(self):
        for g in self.games:
            g.stop()


def _launcher(request, xsession, build_dir, scratch, log_dir):
    launcher = Launcher(xsession, build_dir, scratch, log_dir)
    request.addfinalizer(launcher.close)
    return launcher


@pytest.fixture
def launch(request, xsession, build_dir, scratch, test_out_dir):
    """launch() starts a fresh game and gives its driver; every game ends with the test."""
    return _launcher(request, xsession, build_dir, scratch, test_out_dir)


@pytest.fixture
def game(launch) -> drv.Game:
    """A fresh game on its setup screen."""
    g = launch()
    g.wait_setup("the setup screen after start")
    return g


@pytest.fixture(scope="module")
def module_launch(request, xsession, build_dir, scratch, out_root):
    """Like launch, for a game shared by the tests of one module (kept fast);
    its stderr goes to <out>/<module>/."""
    return _launcher(request, xsession, build_dir, scratch, out_root / drv.safe_name(request.node.name))


# Who owns the clipboard: an X program (xclip) on every desktop, and on a
# Wayland desktop also a native Wayland program (wl-copy), whose text reaches
# the game's X display through the compositor.
CLIPBOARD_OWNERS = {"x": ("xclip",), "sway": ("xclip", "wl-copy")}


def pytest_generate_tests(metafunc):
    if "clipboard" in metafunc.fixturenames:
        owners = CLIPBOARD_OWNERS[metafunc.config.getoption("--session")]
        metafunc.parametrize("clipboard", owners, indirect=True)


@pytest.fixture
def clipboard(request, xsession):
    c = sway.WaylandClipboard(xsession) if request.param == "wl-copy" else drv.Clipboard(xsession)
    yield c
    c.clear()


class PickedGame:
    """A game with the magenta 40 x 60 runner picked, shared by the tests of a module.

    Each test asks for the state it starts from. The game is brought back to
    the setup screen the way a player would (wait out the error pause, click
    restart, hold B); when that fails (a fault an earlier test has seen), a new
    game is started and picked, so one fault does not spill into later tests."""

    def __init__(self, launcher: Launcher, pics: pictures.Pictures):
        self.launcher, self.pics = launcher, pics
        self.game: drv.Game | None = None

    def _new(self) -> None:
        g = self.launcher()
        g.wait_setup()
        g.pick(self.pics.runner)
        g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, pictures.MAGENTA))
        self.game = g

    def _back_to_setup(self) -> None:
        g = self.game
        img = g.shot()
        if screens.error_problem(img) is None:
            g.wait_setup("the setup screen after the error pause")
        elif screens.setup_problem(img, g.art):
            if screens.game_over_problem(img, g.art) is None:
                g.click_restart()
                g.wait_for("play after restart", screens.play_problem)
            g.back_to_setup()
        img = g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, pictures.MAGENTA))
        if screens.entry_text_pixels(img):
            g.activate_box()
            g.key(*["BackSpace"] * 12)

    def setup(self) -> drv.Game:
        if self.game is not None:
            try:
                self._back_to_setup()
                return self.game
            except AssertionError:
                self.game.stop()
        self._new()
        return self.game

    def play(self, factor: str = "1.5", size=(60, 90)) -> drv.Game:
        g = self.setup()
        g.enter_factor(factor)
        # If the last test's run hit the obstacle while B was already held, the
        # setup screen was reached from the game-over overlay, and Return leads
        # back to it: restart from there (a fresh run all the same).
        def play_or_overlay(img):
            if screens.game_over_problem(img, g.art) is None:
                return None
            return screens.play_problem(img) or screens.runner_problem(img, pictures.MAGENTA, size)
        img = g.wait_for("play (or the overlay it was left from)", play_or_overlay)
        if screens.game_over_problem(img, g.art) is None:
            g.click_restart()
        g.wait_play(pictures.MAGENTA, size)
        return g


@pytest.fixture(scope="module")
def picked(module_launch, pics) -> PickedGame:
    return PickedGame(module_launch, pics)
