"""After the error screen, the first click on the image button opens the
browser's file chooser, the first click on the box makes it active, and no
click is taken twice: the desktops' scenario (tests/desktop/scenarios.py),
played on the page."""
from __future__ import annotations

import pytest

import pictures
import screens
import scenarios
import session


def one_click_opens_the_chooser(g) -> int:
    """One quick click on the image button, not made again: the chooser opens;
    the next one is then watched for too."""
    g.driver.call("arm_chooser")
    g.click(*g.art.button_centre, hold=scenarios.QUICK_CLICK)
    opened = g.driver.call("chooser_opened", timeout=40, wait_ms=int(10000 * session.time_scale))["opened"]
    g.ensure(opened, "no file chooser after one click on the image button")
    g.driver.call("arm_chooser")
    return 1


def test_first_clicks_after_the_error_screen_count_once(page, scratch, kind):
    if kind != "chromium":
        pytest.skip("only Chromium's protocol tells when the page's file chooser opens; Firefox's BiDi cancels it "
                    "and WebKit's driver answers the page's input without one")
    made = pictures.make(scratch / "pictures-after-error")
    scenarios.first_clicks_after_the_error_screen(
        page, made.capital_ext, open_once=one_click_opens_the_chooser,
        dialog_open=lambda: page.driver.call("chooser_opened", wait_ms=1)["opened"])


@pytest.mark.parametrize("how", ["click", "tap"])
def test_a_click_during_the_error_screen_opens_the_chooser_once_it_is_over(page, kind, how):
    """No picture chosen, 5 and Return: the error screen. One quick click (or
    tap) on the image button while its red lines show: once the pause is
    over, the chooser opens, as on the desktops."""
    if kind == "webkit":
        pytest.skip("WebKit's driver answers the page's file input without a chooser: nothing tells when one opens")
    if how == "tap" and kind != "chromium":
        pytest.skip("touch is emulated through Chromium's protocol only")
    g = page
    g.activate_box()
    g.type("5")
    g.wait_for("the typed 5", lambda img: None if screens.entry_text_pixels(img) else "no text in the box")
    g.key("Return")
    g.wait_for("the error screen", screens.error_problem)
    g.driver.call("arm_chooser")
    if how == "tap":
        g.tap(*g.art.button_centre)
    else:
        g.click(*g.art.button_centre, hold=scenarios.QUICK_CLICK)
    img = g.shot()
    g.ensure(not screens.error_problem(img), "the error screen went before the click was made: "
                                             "the test did not check what it meant to", img)
    opened = g.driver.call("chooser_opened", timeout=40, wait_ms=int(10000 * session.time_scale))["opened"]
    g.ensure(opened, f"no file chooser after one {how} on the image button during the error screen")
    g.cancel_dialog(1)
    g.wait_setup("the setup screen after the chooser was cancelled")


def test_keys_then_a_click_during_the_error_screen_act_in_their_order(page, kind):
    """1, Return and a click on the image button, all during the error screen's
    pause: the Return is refused again before the game asks for the chooser
    (the desktops' scenario). By then the click is more than the browser's 5 s
    old, too old to open a chooser: the prompt screen shows, and the chooser
    opens at the player's next click."""
    if kind != "chromium":
        pytest.skip("only Chromium's protocol tells when the page's file chooser opens; Firefox's BiDi cancels it "
                    "and WebKit's driver answers the page's input without one")
    g = page
    g.driver.call("arm_chooser")
    chooser = {"opened": False}

    def asked():
        chooser["opened"] = chooser["opened"] or g.driver.call("chooser_opened", wait_ms=1)["opened"]
        return chooser["opened"] or not screens.prompt_problem(g.shot(), g.art)
    scenarios.keys_then_a_click_during_the_error_screen(g, dialog_open=asked)
    if not chooser["opened"]:
        g.click(800, 50)  # on the logo's row, where nothing of the setup screen answers
        opened = g.driver.call("chooser_opened", timeout=40, wait_ms=int(10000 * session.time_scale))["opened"]
        g.ensure(opened, "no file chooser at the click after the prompt screen showed")
    g.cancel_dialog(1)
    g.wait_setup("the setup screen after the chooser was cancelled")
