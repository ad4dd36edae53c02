"""What a Windows player meets in the first minute, under Wine: the error
screen shown (and the keys typed during its 3 s handled afterwards), the first
clicks after it counted once each, the first click on a window without the
focus counted, a failure that ends the game told
in a message box, paste as on Linux (NULs removed; an owner that never answers
given up on while the window keeps answering), and a PNG dropped on the setup
screen taken as a pick."""
from __future__ import annotations

import shutil
import time

import pytest

import focus
import ping
import scenarios
import screens
import session
import wine
import xdnd
import pictures
from pictures import MAGENTA


@pytest.fixture
def game(games, package):
    """The Windows game from the package, on its setup screen."""
    g = games.windows([package / "leapwick.exe"], package, package / "imgs")
    g.wait_setup("the setup screen after start", timeout=20)
    return g


@pytest.fixture
def pinger(wine_session):
    p = ping.Pinger(wine_session.display)
    yield p
    p.close()


expect_answer = scenarios.expect_answer


def test_return_without_picture_shows_the_error_screen_and_keeps_the_keys_of_its_pause(game, pinger):
    g = game
    g.activate_box()
    g.type("1")
    g.wait_for("the typed 1", lambda img: None if screens.entry_text_pixels(img) else "no text")
    # From before the Return is sent (the hold begins after it) to the
    # screenshot that sees the hold ended: never under 3 s, however late.
    sent = time.monotonic()
    g.key("Return")
    g.save("error-screen", g.wait_for("the error screen", screens.error_problem, timeout=2.5))
    # The window answers during the pause, and what is typed then waits for the setup screen.
    expect_answer(g, pinger, "during the error screen's pause")
    g.type("5")

    # The error screen stays until the 3 s are over; then the setup screen comes
    # back and takes what was typed meanwhile, one event a frame.
    img = g.wait_for("the error screen gone", lambda img: "the error screen" if not screens.error_problem(img) else None)
    shown = time.monotonic() - sent
    g.ensure(shown >= 3.0, f"the error screen went {shown:.2f} s after Return, before 3 s", img)
    g.wait_for("the setup screen back, the box active holding the 5 typed meanwhile",
               lambda img: screens.setup_problem(img, g.art) or screens.box_active_problem(img)
               or (None if screens.entry_text_pixels(img) else "the 5 typed during the pause is not in the box"))


def test_first_clicks_after_the_error_screen_count_once(game, scratch):
    """After the error screen, one click on the image button opens the dialog
    (it did nothing in most runs once), one click on the box makes it active,
    and no click is taken twice."""
    run = scratch / "capitals" / "RUN.PNG"
    run.parent.mkdir(parents=True, exist_ok=True)
    pictures.solid(pictures.ORANGE).save(run, format="PNG")
    scenarios.first_clicks_after_the_error_screen(game, run)


def test_keys_then_a_click_during_the_error_screen_act_in_their_order(game):
    """1, Return and a click on the image button, all during the error screen's
    pause: the Return is refused again before the dialog opens."""
    game.cancel_dialog(scenarios.keys_then_a_click_during_the_error_screen(game)[0])


def test_one_click_on_the_box_counts_while_another_window_has_the_focus(game):
    focus.first_click_counts(game)


def test_a_missing_picture_is_told_in_a_message_box_and_ends_the_game(games, package, scratch, wine_session,
                                                                       window_text):
    folder = scratch / "without-over"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(package, folder)
    (folder / "imgs" / "over.png").unlink()
    g = games.windows([folder / "leapwick.exe"], folder, package / "imgs")

    # The game window opens before the pictures are loaded, and goes with the
    # failure; the message box is then the game's one window.
    def message_box():
        shown = g.game_windows()
        try:
            return shown[0] if len(shown) == 1 and wine_session.grab(shown[0]).size != screens.WINDOW else None
        except Exception:  # noqa: BLE001 - the game window going as it was looked at
            return None
    box = session.wait_until("the message box, alone", message_box, timeout=20)
    title = wine_session.run("xdotool", "getwindowname", box).strip()
    g.ensure(title == "Leapwick.game", f"the message box's caption is {title!r}, not the game's")
    g.ensure(g.running(), "the game ended before the message box was closed")
    lines = [line for line in g.stderr().splitlines() if line.startswith("leapwick:")]
    g.ensure(len(lines) == 1 and "over.png" in lines[0], f"stderr: {g.stderr()}")
    # What the box says, read from its controls (window_text.c).
    said = wine_session.wine(window_text, "Leapwick.game").stdout.decode(errors="replace").splitlines()
    g.ensure(lines[0] in said, f"the message box does not say {lines[0]!r}; it says {said!r}", wine_session.grab(box))
    wine_session.xdo("windowfocus", "--sync", box)
    wine_session.xdo("key", "--clearmodifiers", "Return")
    status = g.wait_exit(15)
    g.ensure(status == 1, f"exit status {status} after the message box was closed, not 1")


def _box_with(g, text: str):
    """How the active box looks holding text typed into it (then emptied again)."""
    g.activate_box()
    g.type(text)
    g.wait_for(f"{text!r} typed", lambda img: None if screens.entry_text_right(img) > 0 else "no text")
    look = screens.box_interior(g.settle(screens.box_interior))
    g.key(*["BackSpace"] * len(text))
    g.wait_for("the box empty again", lambda img: None if not screens.entry_text_pixels(img) else "text left")
    return look


def test_paste_removes_nuls_as_on_linux(game, wine_session):
    g = game
    want = _box_with(g, "1.5")
    clipboard = wine.WineClipboard(wine_session)
    try:
        clipboard.set(b"1\x00.5")
        g.key("ctrl+v")
        g.wait_for("the box holding 1.5 pasted from 1\\0.5",
                   lambda img: None if screens.box_interior(img) == want else "the box differs from a typed 1.5")
    finally:
        clipboard.clear()


def test_paste_from_an_owner_that_never_answers_gives_up_and_keeps_the_text(game, pinger):
    scenarios.paste_from_an_owner_that_never_answers(game, pinger)


def test_png_dropped_on_the_setup_screen_gives_its_preview(game, pics, wine_session):
    g = game
    result = xdnd.drop_files(wine_session.display, g.window, [pics.plain])
    g.ensure(result.served == [xdnd.URI_LIST] and result.finished is not None,
             f"the drop did not run its course: {result.as_dict()}")
    g.wait_setup("the preview of the dropped picture", lambda img: screens.preview_problem(img, g.art, MAGENTA))
    g.enter_factor("1.5")
    g.wait_play(MAGENTA, screens.scaled_size((40, 60), 1.5), "play with the dropped runner")
