"""After the error screen, the first click on the image button opens the
browser's file chooser, the first click on the box makes it active, and no
click is taken twice: the desktops' scenario (tests/desktop/scenarios.py),
played on the page."""
from __future__ import annotations

import pytest

import pictures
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
