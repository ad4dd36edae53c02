"""A close request ends the game with status 0 from each of its three screens."""
import pytest

import screens
from pictures import MAGENTA


def _play(g, pics):
    g.pick(pics.runner)
    g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, MAGENTA))
    g.enter_factor("1.5")
    g.wait_play(MAGENTA, (60, 90))


REACH = {
    "setup": lambda g, pics: None,
    "play": _play,
    "game-over": lambda g, pics: (_play(g, pics), g.wait_game_over()),
}
CLOSE = {
    "window-close": lambda g: g.request_close(),    # WM_DELETE_WINDOW from the window manager
    "sigterm": lambda g: g.terminate(),
}


# Each screen's loop is tried with one kind of request, the setup screen with both.
CASES = [("setup", "window-close"), ("setup", "sigterm"), ("play", "window-close"), ("game-over", "sigterm")]


@pytest.mark.parametrize("screen,how", CASES, ids=[f"{s}-{h}" for s, h in CASES])
def test_close_request_ends_game_with_status_0(game, pics, screen, how):
    REACH[screen](game, pics)
    CLOSE[how](game)
    status = game.wait_exit(5)
    assert status == 0, f"exit status {status} after {how} on the {screen} screen; stderr {game.stderr_path}"
    left = game.left_behind()
    assert not left, f"processes the game started outlived it: {left}"
