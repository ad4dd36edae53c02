"""What a browser of the lane cannot be driven to do, and the skip that says so.
Each test that needs one of these asks here, so the reason reads the same in
every file of the lane."""
from __future__ import annotations

import pytest

FIREFOX_PICKS = ("Firefox's pages stop answering clicks after picks answered through BiDi's "
                 "input.setFiles (not yet understood)")


def picks_played(kind: str) -> None:
    """Firefox ESR under WebDriver BiDi dismisses a real file chooser at once, so
    the driver answers the page's own file input there (driver.mjs); in a run of
    several tests a page answered that way leaves a later page answering none of
    the game's clicks, so picks are played in Chromium and WebKit only."""
    if kind == "firefox":
        pytest.skip(FIREFOX_PICKS)


def needs_init_script(kind: str) -> None:
    if kind == "webkit":
        pytest.skip("WebKit's driver runs no script of the test's before the page's own")


def drops_played(kind: str) -> None:
    if kind == "firefox":
        pytest.skip("WebDriver BiDi has no drag and drop of files")
