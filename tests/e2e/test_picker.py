"""Choosing the runner picture through the GTK file dialog."""
import pytest

import scenarios
import screens
from pictures import CYAN, MAGENTA, RUNNER_SIZE


def test_pick_shows_prompt_while_dialog_is_open_then_preview(game, pics):
    dialog = game.open_picker()
    game.wait_for("the prompt screen behind the open dialog", lambda img: screens.prompt_problem(img, game.art))
    game.save("prompt-screen")
    game.choose_file(dialog, str(pics.runner))
    img = game.wait_setup("the setup screen with the picked picture's preview",
                          lambda img: screens.preview_problem(img, game.art, MAGENTA))
    game.expect(img, screens.layout_problem(img, game.art), "setup layout after the pick")


def _refused(game):
    game.enter_factor("1")
    game.wait_for("the error screen: no usable picture chosen", screens.error_problem)


# (what is picked, whether a good picture was picked before it, the preview
# colour (None: the placeholder), does Return then start the game)
PICKS = [
    pytest.param("in_png_folder", False, CYAN, True, id="png-only-in-folder-name"),
    pytest.param("capital_ext", False, None, False, id="capital-PNG-extension"),
    pytest.param("text_as_png", True, None, False, id="text-file-named-x.png-after-good-pick"),
    pytest.param("truncated", False, None, False, id="truncated-png"),
    pytest.param(None, True, None, False, id="dialog-cancelled-after-good-pick"),
]


@pytest.mark.parametrize("which,good_first,colour,accepted", PICKS)
def test_pick_decides_preview_and_whether_return_starts(game, pics, which, good_first, colour, accepted):
    if good_first:
        # The bad pick (or the cancel) must undo this one.
        game.pick(pics.runner)
        game.wait_setup("the first pick's preview", lambda img: screens.preview_problem(img, game.art, MAGENTA))
    if which is None:
        game.pick_cancelled()
    else:
        game.pick(getattr(pics, which))
    game.wait_setup(f"the preview after picking {which or 'nothing'}",
                    lambda img: screens.preview_problem(img, game.art, colour))
    if accepted:
        game.enter_factor("1")
        game.wait_play(colour, RUNNER_SIZE, f"play with the runner from {which}")
    else:
        _refused(game)


def test_first_clicks_after_the_error_screen_count_once(game, pics):
    """After the error screen, one click on the image button opens the dialog,
    one click on the box makes it active, and no click is taken twice."""
    scenarios.first_clicks_after_the_error_screen(game, pics.capital_ext)


def test_keys_then_a_click_during_the_error_screen_act_in_their_order(game):
    """1, Return and a click on the image button, all during the error screen's
    pause: the Return is refused again before the dialog opens."""
    game.cancel_dialog(scenarios.keys_then_a_click_during_the_error_screen(game)[0])
