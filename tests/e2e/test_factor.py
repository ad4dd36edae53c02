"""The scale factor typed on the setup screen, with a picture already picked.

One game serves the module (see PickedGame in conftest.py): the picture is
picked once, and each case starts from the setup screen."""
import pytest

import screens
from pictures import MAGENTA


@pytest.fixture
def on_setup(picked):
    return picked.setup()


# typed, runner size from the 40 x 60 picture
ACCEPTED = [
    ("1.5", (60, 90)),
    (" 0 . 5 ", (20, 30)),     # blanks are removed
    ("+2e0", (80, 120)),
    ("2.5E-1", (10, 15)),
]


@pytest.mark.parametrize("typed,size", ACCEPTED, ids=[t.strip() for t, _ in ACCEPTED])
def test_accepted_factor_starts_play_with_runner_at_that_scale(on_setup, typed, size):
    g = on_setup
    g.enter_factor(typed)
    img = g.wait_play(MAGENTA, size, f"play with a {size[0]} x {size[1]} runner standing on row 590 at x 50")
    left = screens.obstacle_left(img, MAGENTA)
    g.ensure(left is None or left > 450, f"the obstacle should come from the right, seen at x {left}", img)
    # Back on the setup screen, the earlier picture is still the one shown.
    g.back_to_setup(preview_colour=MAGENTA)


REFUSED = [
    pytest.param("1,5", id="comma"),
    pytest.param("0x2", id="hex"),
    pytest.param("200", id="runner-too-large"),   # 8000 x 12000 px
    pytest.param("0.01", id="runner-under-a-pixel"),   # 0.4 x 0.6 px: 0 wide once rounded
]


@pytest.mark.parametrize("typed", REFUSED)
def test_refused_factor_shows_error(on_setup, typed):
    on_setup.enter_factor(typed)
    on_setup.wait_for(f"the error screen after {typed!r}", screens.error_problem)


def test_pasted_factor_with_nul_starts_play(on_setup, clipboard):
    g = on_setup
    clipboard.set(b"1\x00.5")
    g.activate_box()
    g.type("9")
    g.key("ctrl+v")
    g.key("Return")
    g.wait_play(MAGENTA, (60, 90), "play with the runner at the pasted factor 1.5")


def test_game_writes_no_files(picked):
    g = picked.setup()
    left = sorted(p.name for p in g.workdir.iterdir())
    assert left == ["imgs"], f"the game wrote into its working folder: {left}"
    recent = g.x.root / "home/.local/share/recently-used.xbel"
    if recent.exists():
        assert picked.pics.runner.name not in recent.read_text(errors="replace"), \
            f"the pick stays in GTK's recently used list {recent}"
