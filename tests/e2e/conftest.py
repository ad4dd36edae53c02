"""Fixtures of the end-to-end suite: one private desktop for the run (an X
server, or with --session sway a headless Wayland session), fixture
pictures made here, and game processes that are always cleaned up. The
desktop, the driver and the screens' places live in tests/desktop/."""
from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
# scratch, out_root and each test's test_out_dir, shared with the other desktop suites.
pytest_plugins = ["suite_fixtures"]
pytest.register_assert_rewrite("suite_fixtures")

import suite_fixtures  # noqa: E402
import pictures  # noqa: E402
import player  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402
import sway  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--game-build-dir", required=True, help="CMake build folder holding leapwick and imgs/")
    parser.addoption("--e2e-out", default=None,
                     help="where screenshots and the game's stderr go (default: <build>/e2e-out)")
    parser.addoption("--time-scale", type=float, default=None,
                     help="stretch every deadline by this factor (for a game run slowly, e.g. under valgrind); "
                          "default: LEAPWICK_TIME_SCALE, else 1")
    parser.addoption("--session", choices=("x", "sway"), default="x",
                     help="the desktop the game runs on: x (Xvfb with openbox) or sway (a headless Wayland "
                          "session with XWayland; run as an ordinary user, see tests/desktop/sway.py)")


def pytest_configure(config):
    if config.getoption("--time-scale"):
        session.time_scale = config.getoption("--time-scale")


@pytest.fixture(scope="session")
def build_dir(request) -> Path:
    path = Path(request.config.getoption("--game-build-dir")).resolve()
    for needed in ("leapwick", "leapwick-gtk-helper", "imgs"):
        if not (path / needed).exists():
            pytest.exit(f"{path / needed} is missing: build the game first", returncode=2)
    return path


@pytest.fixture(scope="session")
def default_out(build_dir) -> Path:
    return build_dir / "e2e-out"


@pytest.fixture(scope="session")
def xsession(request, scratch):
    if request.config.getoption("--session") == "sway":
        desktop = sway.SwaySession(scratch / "sway")
    else:
        desktop = session.XvfbSession(scratch / "x")
    with desktop as x:
        yield x


@pytest.fixture(scope="session")
def pics(scratch) -> pictures.Pictures:
    return pictures.make(scratch / "pictures")


class Launcher(suite_fixtures.Games):
    """launch() starts a fresh game of the build under test."""

    def __init__(self, x, scratch, log_dir, build_dir):
        super().__init__(x, scratch, log_dir)
        self.build_dir = build_dir

    def __call__(self) -> player.Game:
        return self.linux(self.build_dir)


@pytest.fixture
def launch(request, xsession, build_dir, scratch, test_out_dir):
    """launch() starts a fresh game and gives its driver; every game ends with the test."""
    return suite_fixtures.games_for(request, xsession, scratch, test_out_dir,
                              lambda *a: Launcher(*a, build_dir=build_dir))


@pytest.fixture
def game(launch) -> player.Game:
    """A fresh game on its setup screen."""
    g = launch()
    g.wait_setup("the setup screen after start")
    return g


@pytest.fixture(scope="module")
def module_launch(request, xsession, build_dir, scratch, out_root):
    """Like launch, for a game shared by the tests of one module (kept fast);
    its stderr goes to <out>/<module>/."""
    return suite_fixtures.games_for(request, xsession, scratch, out_root / player.safe_name(request.node.name),
                              lambda *a: Launcher(*a, build_dir=build_dir))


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
    c = sway.WaylandClipboard(xsession) if request.param == "wl-copy" else session.Clipboard(xsession)
    yield c
    c.clear()


class PickedGame:
    """A game with the magenta 40 x 60 runner picked, shared by the tests of a module.

    Each test asks for the state it starts from. The game is brought back to
    the setup screen the way a player would (wait out the error pause, click
    restart, hold B). When that fails, the test that asked fails with the
    reason, and the game is ended, so that the next test starts a new one and
    one fault does not spill into every later test."""

    def __init__(self, launcher: Launcher, pics: pictures.Pictures):
        self.launcher, self.pics = launcher, pics
        self.game: player.Game | None = None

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
            g.back_to_setup()
        img = g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, pictures.MAGENTA))
        if screens.entry_text_pixels(img):
            g.activate_box()
            g.key(*["BackSpace"] * 12)

    def setup(self) -> player.Game:
        if self.game is None:
            self._new()
            return self.game
        try:
            self._back_to_setup()
            return self.game
        except AssertionError as e:
            self.game.stop()
            self.game = None
            raise AssertionError(f"the shared game could not be brought back to the setup screen: {e}") from e

    def play(self, factor: str = "1.5", size=(60, 90)) -> player.Game:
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
