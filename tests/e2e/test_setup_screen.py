"""The window, the setup screen and its entry box, with no picture chosen."""
import time

import pytest

import focus
import screens
from screens import PASSIVE


def test_window_is_900_by_600_and_captioned(game):
    info = game.x.run("xwininfo", "-id", str(game.window))
    size = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    assert (size["Width"], size["Height"]) == ("900", "600"), f"client area from xwininfo:\n{info}"
    assert game.x.xdo("getwindowname", str(game.window)).strip() == "Leapwick.game"
    props = game.x.run("xprop", "-id", str(game.window), "WM_NAME", "_NET_WM_NAME")
    assert 'WM_NAME(STRING) = "Leapwick.game"' in props, props
    assert '_NET_WM_NAME(UTF8_STRING) = "Leapwick.game"' in props, props


def test_setup_screen_is_drawn_once_events_come(launch):
    # The window's own map and focus events already count as events, so the
    # screen may be drawn before we touch it; a mouse motion must draw it at the latest.
    game = launch()
    game.nudge()
    img = game.wait_setup("the setup screen after the first mouse motion")
    game.expect(img, screens.layout_problem(img, game.art), "setup layout")
    game.expect(img, screens.preview_problem(img, game.art, None), "preview before any pick")
    game.ensure(screens.outline_colour(img) == PASSIVE, "the box should start passive", img)
    game.ensure(screens.hint_pixels(img) > 100, "the hint should fill the passive empty box", img)
    game.ensure(screens.entry_text_pixels(img) == 0, "the box should start empty", img)


@pytest.fixture(scope="module")
def box_game(module_launch):
    g = module_launch()
    g.wait_setup()
    return g


INSIDE = [(220, 450), (689, 519)]      # corners of the box, (220,450) 470 x 70 once drawn
OUTSIDE = [(219, 485), (690, 485), (455, 449), (455, 520)]  # just past each edge


@pytest.mark.parametrize("point", INSIDE, ids=lambda p: f"in{p}")
def test_click_inside_box_activates_it(box_game, point):
    box_game.click(700, 250)
    box_game.wait_for("passive box", lambda img: None if screens.outline_colour(img) == PASSIVE else "not passive")
    box_game.click(*point)
    box_game.wait_for(f"box active after a click at {point}", screens.box_active_problem)


def test_one_click_on_the_box_counts_while_another_window_has_the_focus(game):
    focus.first_click_counts(game)


@pytest.mark.parametrize("point", OUTSIDE, ids=lambda p: f"out{p}")
def test_click_outside_box_deactivates_it(box_game, point):
    box_game.activate_box()
    box_game.click(*point)

    def passive_with_hint(img):
        if screens.outline_colour(img) != PASSIVE:
            return f"outline {screens.outline_colour(img)}, not passive {PASSIVE}"
        return None if screens.hint_pixels(img) > 100 else "no hint in the passive empty box"
    box_game.wait_for(f"box passive after a click at {point}", passive_with_hint)


def test_keys_do_nothing_while_box_is_passive(game, clipboard):
    clipboard.set(b"5")
    game.click(700, 250)
    game.type("123")
    game.key("BackSpace", "ctrl+v", "Return")
    # A click into the box comes after those keys: once it shows, the game has
    # handled them all, and none may have left a mark (Return: the error screen).
    img = game.activate_box(meanwhile=lambda img: screens.setup_problem(img, game.art))
    game.ensure(screens.entry_text_pixels(img) == 0, "keys typed while passive were kept", img)


def test_typing_appends_and_backspace_removes(game):
    game.activate_box()

    def text_end(relation, ref):
        def check(img):
            if screens.box_active_problem(img):
                return screens.box_active_problem(img)
            end = screens.entry_text_right(img)
            return None if relation(end, ref) else f"entry text ends at x {end} (0: none); compared with {ref}"
        return check

    game.type("1")
    one = screens.entry_text_right(game.wait_for("'1' typed", text_end(int.__gt__, 0)))
    game.type("2")
    game.wait_for("'12' typed", text_end(int.__gt__, one))
    game.key("BackSpace")
    game.wait_for("'1' after a Backspace", text_end(int.__eq__, one))
    game.key("BackSpace")
    game.wait_for("empty text after a second Backspace", text_end(int.__eq__, 0))
    # Backspace on the empty text, then a 1: once the 1 shows, alone, the
    # Backspace before it did nothing.
    game.key("BackSpace")
    game.type("1")
    game.wait_for("'1' typed after a Backspace on the empty text", text_end(int.__eq__, one),
                  meanwhile=text_end(int.__le__, one))


def test_box_widens_with_long_text_and_narrows_again(game):
    game.activate_box()
    game.type("1234567890123456")

    def hugs_text(img):
        right, text = screens.box_right_edge(img), screens.long_text_right(img)
        if text < 700:
            return f"text ends at x {text}"
        return None if 2 <= right - text <= 16 else f"box right edge at x {right}, text ends at x {text}"
    game.wait_for("the box 10 px wider than the long text", hugs_text)
    game.key(*["BackSpace"] * 12)

    def back_to_470(img):
        right = screens.box_right_edge(img)
        return None if right == screens.BOX_LEFT + 470 - 1 else f"box right edge at x {right}"
    game.wait_for("the box back at 470 px for the short text left", back_to_470)


def _wait_error(game):
    return game.wait_for("the error screen", screens.error_problem)


def _wait_recovered(game, extra=None, meanwhile=None):
    def check(img):
        return screens.setup_problem(img, game.art) or screens.box_active_problem(img) or (extra(img) if extra else None)
    return game.wait_for("the setup screen, box active, after the error", check, meanwhile=meanwhile)


def test_return_without_picture_shows_error_for_three_seconds(game):
    game.activate_box()
    game.type("2")
    # Timed from before the Return is sent, which comes before the hold
    # begins, to the screenshot that sees it ended, which comes after: never
    # under 3 s however late the machine runs either.
    sent = time.monotonic()
    game.key("Return")
    _wait_error(game)
    # It stays while the game sleeps, then the box is active again, and empty:
    # every screenshot until then shows the error screen, and the setup screen
    # cannot come back before the 3 seconds from the Return have passed.
    img = _wait_recovered(game, meanwhile=screens.error_problem)
    shown = time.monotonic() - sent
    game.ensure(shown >= 3.0, f"the setup screen came back {shown:.2f} s after Return, before 3 s", img)
    game.ensure(screens.entry_text_pixels(img) == 0, "the entry text should be emptied after the error", img)


def test_keys_pressed_during_error_are_handled_after_it(game):
    game.enter_factor("")
    _wait_error(game)
    game.type("5")
    _wait_recovered(game, lambda img: None if screens.entry_text_pixels(img) else "the 5 typed meanwhile is not in the box")


def test_keypad_enter_does_not_confirm(game):
    game.activate_box()
    game.type("2")
    game.wait_for("the typed 2", lambda img: None if screens.entry_text_pixels(img) else "no text")
    two_end = screens.entry_text_right(game.settle(screens.box_interior))
    # Keypad Enter, then a 3: once "23" shows, keypad Enter has been handled, and
    # it neither confirmed (the error screen, then a box holding only the 3) nor typed.
    game.key("KP_Enter")
    game.type("3")

    def twenty_three(img):
        end = screens.entry_text_right(img)
        return None if end > two_end + 5 else f"entry text ends at x {end}; '2' alone ended at {two_end}"

    def still_setup(img):
        return screens.setup_problem(img, game.art) or screens.box_active_problem(img)
    img = game.wait_for("'23' typed around keypad Enter", twenty_three, meanwhile=still_setup)
    game.expect(img, still_setup(img), "after keypad Enter")
    # The main Return still confirms (and, with no picture, is refused).
    game.key("Return")
    _wait_error(game)
