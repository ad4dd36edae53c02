"""What more than one suite plays the same way: the Linux desktops' suite, the
Windows lane under Wine and the browser lane."""
from __future__ import annotations

import time
from typing import Callable, Optional

import ping
import screens
import session

PING_LIMIT = 1.0          # window managers grey a window out after about 5 s
PASTE_LIMIT = 2.0         # a paste from an owner that never answers gives up by then


def expect_answer(g, pinger: ping.Pinger, when: str) -> float:
    """The game window answers _NET_WM_PING within PING_LIMIT; how long it took."""
    limit = PING_LIMIT * session.time_scale
    took = pinger.ping(g.window, limit)
    g.ensure(took is not None, f"no answer to _NET_WM_PING within {limit:.1f} s {when}")
    return took


def game_over_restart_and_back(g, colour, size: tuple[int, int]):
    """From play until contact: the game-over overlay thickened, a click on
    restart giving play again with the runner (colour, size), and B back to the
    setup screen with the runner's preview. Gives the thickened game-over
    screen and the setup screen it came back to."""
    g.wait_game_over(timeout=30)
    over = g.wait_for("the overlay's see-through parts thickened",
                      lambda img: screens.overlay_thickened_problem(img, g.art))
    g.click_restart()
    g.wait_play(colour, size, "play after restart")
    return over, g.back_to_setup(preview_colour=colour)


def paste_from_an_owner_that_never_answers(g, pinger: ping.Pinger, asked: Optional[str] = None,
                                           busy: Optional[Callable[[], Optional[str]]] = None) -> None:
    """On the setup screen: "77" in the box, then Ctrl+V while an X program holds
    the clipboard and never answers, and "5". The window answers a ping while the
    paste waits; the paste gives up within PASTE_LIMIT, the box then holding
    "775" (the text kept, the 5 handled after it); and the window still answers.
    asked: the type the game must ask the owner for (any request, when None);
    busy: what still works on the paste, if anything (a helper process)."""
    # How the box looks holding "775" when typed, to compare the outcome with.
    g.activate_box()
    g.type("775")
    g.wait_for("775 typed", lambda img: None if screens.entry_text_right(img) > 0 else "no text")
    want = screens.box_interior(g.settle(screens.box_interior))
    g.key(*["BackSpace"] * 3)
    g.type("77")
    g.settle(screens.box_interior)

    with ping.HungClipboardOwner(g.x.display) as owner:
        start = time.monotonic()
        g.key("ctrl+v")
        g.x.xdo("type", "5")       # handled once the paste has given up
        # The game asks for its type (on Wayland the compositor asks for TARGETS
        # too, to offer the clipboard to Wayland programs; under Wine, Wine's
        # clipboard manager asks).
        seen = (lambda: asked in owner.requested()) if asked else (lambda: bool(owner.requested()))  # noqa: E731
        deadline = session.deadline_in(1.0)
        while not seen() and time.monotonic() < deadline:
            time.sleep(0.02)
        g.ensure(seen(), f"the clipboard's owner was not asked for {asked or 'anything'} within 1 s of Ctrl+V "
                         f"(asked: {owner.requested()}): the test did not check what it meant to")
        expect_answer(g, pinger, "while the paste waits on a clipboard owner that never answers")

        def given_up(img):
            still = busy() if busy else None
            if still:
                return still
            return None if screens.box_interior(img) == want else "the box does not show 775"
        img = g.wait_for("the paste given up: 77 kept and 5 typed after it", given_up, timeout=PASTE_LIMIT + 2)
        took = time.monotonic() - start
        limit = PASTE_LIMIT * session.time_scale
        g.ensure(took <= limit, f"the paste gave up only {took:.1f} s after Ctrl+V (limit {limit:.1f} s)", img)
        g.ensure(owner.owns(), "the owner lost the clipboard: the test did not check what it meant to")
    expect_answer(g, pinger, "after the paste gave up")


# A quick click, as a player's tap is: its press and release come close
# together, and may reach a window that was busy in one go.
QUICK_CLICK = 0.02


def one_click_opens_the_picker(g, timeout: float = 10, during: Optional[Callable[[], None]] = None):
    """One quick click on the image-choice button, not made again: the file
    dialog it opened (the desktop's: a window of the game or of its helper).
    during, when given, runs right after the click (a check that it came when
    the test meant it to)."""
    g.click(*g.art.button_centre, hold=QUICK_CLICK)
    if during:
        during()
    deadline = session.deadline_in(timeout)
    while not g.dialog():
        if time.monotonic() > deadline:
            g.fail(f"no file dialog within {timeout * session.time_scale:.0f} s of one click on the image button")
        time.sleep(0.05)
    return g.dialog()[0]


def first_clicks_after_the_error_screen(g, capital_png, open_once: Callable = one_click_opens_the_picker,
                                        dialog_open: Optional[Callable[[], object]] = None) -> None:
    """A picture whose name has ".PNG" only in capitals picked (the placeholder
    preview), the box clicked, 1 typed and Return: the error screen, 3 s, then
    the setup screen again. Then ONE quick click on the image button opens the
    file dialog (open_once), which is cancelled; ONE quick click on the box
    makes it active; and no dialog is open then (dialog_open; default: the
    desktop's): no click was taken twice."""
    g.pick(capital_png)
    g.wait_setup("the placeholder preview after picking a .PNG", lambda img: screens.preview_problem(img, g.art, None))
    g.activate_box()
    g.type("1")
    g.wait_for("the typed 1", lambda img: None if screens.entry_text_pixels(img) else "no text in the box")
    g.key("Return")
    g.wait_for("the error screen", screens.error_problem)
    g.wait_for("the setup screen again after the error screen's 3 s",
               lambda img: screens.setup_problem(img, g.art) or screens.box_active_problem(img), timeout=10)

    dialog = open_once(g)
    g.cancel_dialog(dialog)
    g.wait_setup("the setup screen after the dialog was cancelled, the box passive",
                 lambda img: None if screens.box_active_problem(img) else "the box is still active")
    g.click(*screens.BOX_CLICK, hold=QUICK_CLICK)
    img = g.wait_for("the entry box active after one click", screens.box_active_problem, timeout=5)
    still = (dialog_open or g.dialog)()
    g.ensure(not still, f"a file dialog is open again after the box was clicked ({still}): "
                        "a click on the image button was taken twice", img)


def keys_then_a_click_during_the_error_screen(g, dialog_open: Optional[Callable[[], object]] = None,
                                              timeout: float = 15):
    """No picture chosen, 5 typed in the box and Return: the error screen. During
    its 3 s pause the player types 1, presses Return, then clicks the image
    button once. Then, in that order: the Return refused again (the error
    screen a second time, the box holding the 1), and only then the file dialog
    (dialog_open tells whether it is open, and what; default: the desktop's).
    Gives what dialog_open gave once the dialog opened; the caller closes it."""
    opened = dialog_open or (lambda: g.dialog())  # noqa: E731
    g.activate_box()
    g.type("5")
    g.wait_for("the typed 5", lambda img: None if screens.entry_text_pixels(img) else "no text in the box")
    g.key("Return")
    first = g.wait_for("the error screen", screens.error_problem)
    five = screens.box_interior(first)
    g.type("1")
    g.key("Return")
    g.click(*g.art.button_centre, hold=QUICK_CLICK)
    img = g.shot()
    g.ensure(not screens.error_problem(img) and screens.box_interior(img) == five,
             "the first error screen went before the keys and the click were all made: "
             "the test did not check what it meant to", img)

    def second_error_screen(img):
        if screens.error_problem(img):
            return screens.error_problem(img)
        return "the first error screen (the box holds the 5)" if screens.box_interior(img) == five else None
    img = g.wait_for("the Return typed during the pause refused: the error screen again, the box holding the 1",
                     second_error_screen, timeout=timeout,
                     meanwhile=lambda img: "the file dialog opened before the Return typed ahead of the click was "
                                           "handled" if opened() else None)
    g.save("second-error-screen", img)
    deadline = session.deadline_in(timeout)
    while not opened():
        if time.monotonic() > deadline:
            g.fail(f"no file dialog within {timeout * session.time_scale:.0f} s of the second error screen: "
                   "the click made during the pause was lost")
        time.sleep(0.05)
    return opened()
