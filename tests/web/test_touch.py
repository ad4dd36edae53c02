"""The game played by touch alone, on a phone held sideways (Chromium's
emulation of a 844 x 390 screen at 3 device pixels a CSS pixel, with touch):
a pick by a tap held as a finger stays (the chooser opens when it lifts), the
factor typed through the page's input as the screen's keyboard types it
(Backspace and its Enter too), play, a touch held to the jump's 378-pixel
peak, game over with that finger lifted on restart (not a restart), restart
by a tap, and the back control from play and from the game-over screen.

On a device with a mouse and a keyboard none of this shows: the back control
is not there, and a click on the box leaves the keyboard with the canvas."""
from __future__ import annotations

import tempfile
import time
from pathlib import Path

import pytest

import browser
import pictures
import screens
from pictures import MAGENTA

PHONE = dict(width=844, height=390, dpr=3, mobile=True, touch=True, landscape=True)
DESKTOP = dict(width=1100, height=800)
TYPED_SIZE = (60, 90)        # the 40 x 60 picture at 1.5
PEAK = 378
RESTART = (screens.RESTART_AT[0] + 50, screens.RESTART_AT[1] + 50)



@pytest.fixture
def phone(driver, url, art, test_out_dir, kind):
    if kind != "chromium":
        pytest.skip("only Chromium emulates a touch screen through its protocol (Firefox's BiDi has no touch; "
                    "WebKit's driver sends touches as mouse events)")
    driver.call("viewport", **PHONE)
    g = browser.PageGame(driver, url, art, test_out_dir, bitmap=True)
    g.start()
    yield g
    driver.call("viewport", **DESKTOP)


@pytest.fixture(scope="module")
def runner(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="pictures-touch-", dir=scratch))).runner


def active_element(g) -> str:
    return g.eval("document.activeElement ? (document.activeElement.id || document.activeElement.tagName) : ''")


def back_shown(g) -> bool:
    return g.eval("(() => { const b = document.getElementById('back'); const s = getComputedStyle(b);"
                  " return s.display !== 'none' && s.visibility === 'visible'; })()")


def type_on_screen_keyboard(g, text: str) -> None:
    for ch in text:
        g.driver.call("insert_text", text=ch)


def test_played_by_touch_alone(phone, runner):
    g = phone
    g.wait_setup()
    assert not back_shown(g), "the back control shows on the setup screen"

    # A tap held for 0.6 s on the image button: the chooser opens as the finger lifts.
    g.driver.call("arm_chooser")
    g.tap(*g.art.button_centre, hold=0.6)
    g.ensure(g.driver.call("chooser_opened", timeout=40, wait_ms=8000)["opened"],
             "the file chooser did not open for a tap held 0.6 s on the image button")
    g.choose_file(1, runner)
    g.wait_setup("the preview of the pick made by touch", lambda img: screens.preview_problem(img, g.art, MAGENTA))

    # A tap on the box: active, and the screen's keyboard is up (the page's input has the focus).
    g.tap(*screens.BOX_CLICK)
    g.wait_for("the box active after a tap on it", screens.box_active_problem)
    assert active_element(g) == "keys", f"a tap on the box left the keyboard on {active_element(g)}"
    type_on_screen_keyboard(g, "1.7")
    g.wait_for("1.7 typed on the screen's keyboard", lambda img: None if screens.entry_text_right(img) > 0
               else "nothing in the box")
    typed = screens.box_interior(g.settle(screens.box_interior))
    g.key("BackSpace")
    g.wait_for("the 7 taken back by the screen keyboard's Backspace",
               lambda img: None if screens.box_interior(img) != typed else "the box still shows 1.7")
    type_on_screen_keyboard(g, "5")
    g.key("Return")
    g.wait_play(MAGENTA, TYPED_SIZE, "play at 1.5, typed on the screen's keyboard")
    assert active_element(g) == "canvas", "the keyboard stayed with the page's input in play"
    assert back_shown(g), "no back control in play"

    # A touch held on the restart button's place: the runner jumps, to the
    # 378-pixel peak, and again while it is held; it is still held at the
    # contact and lifted on the game-over screen: no restart.
    ground = screens.RUNNER_ROW - TYPED_SIZE[1]
    g.eval(browser.TRACK_TOPS)
    g.driver.call("touchdown", x=RESTART[0], y=RESTART[1])
    try:
        g.wait_for("the runner rising while a touch is held",
                   lambda img: None if (screens.runner_box(img, MAGENTA) or (0, ground))[1] < ground - 40
                   else f"the runner at {screens.runner_box(img, MAGENTA)}")
        g.wait_game_over(timeout=30)
    finally:
        g.driver.call("touchup")
    tops = [t for _, t in g.eval("window.leapwickTops") if t is not None]
    assert tops and ground - min(tops) == PEAK, f"the held touch's jump peaked {ground - min(tops)} px up, not {PEAK}"
    g.wait_for("the overlay thickened", lambda img: screens.overlay_thickened_problem(img, g.art))
    g.watch(1.0, lambda img: screens.game_over_problem(img, g.art),
            "the game-over screen after the finger held in play lifted on restart")

    # Restart by a tap; then back by the control from play.
    g.tap(*RESTART)
    g.wait_for("play after a tap on restart", lambda img: screens.play_problem(img)
               or screens.runner_problem(img, MAGENTA, TYPED_SIZE), timeout=8)
    g.tap_element("#back")
    g.wait_setup("the setup screen after the back control in play",
                 lambda img: screens.preview_problem(img, g.art, MAGENTA))
    assert not back_shown(g), "the back control still shows on the setup screen"

    # And from the game-over screen.
    g.tap(*screens.BOX_CLICK)
    g.wait_for("the box active", screens.box_active_problem)
    type_on_screen_keyboard(g, "1")
    g.key("Return")
    g.wait_play(MAGENTA, (40, 60), "play at 1")
    g.wait_game_over(timeout=30)
    g.tap_element("#back")
    g.wait_setup("the setup screen after the back control on the game-over screen",
                 lambda img: screens.preview_problem(img, g.art, MAGENTA))


def test_a_paste_from_the_screens_keyboard(phone):
    """The screen keyboard's paste (its clipboard key, or a long press) into
    the page's input reaches the box as Ctrl+V does."""
    g = phone
    g.wait_setup()
    g.tap(*screens.BOX_CLICK)
    g.wait_for("the box active", screens.box_active_problem)
    assert active_element(g) == "keys", "the tap on the box did not bring the screen's keyboard (the page's input)"
    g.driver.call("clipboard", text="0.5")
    g.driver.call("keyspec", key="v", modifiers=["Control"], commands=["paste"])
    g.wait_for("0.5 pasted into the box", lambda img: None if screens.entry_text_right(img) > 0 else "nothing")


def test_nothing_of_touch_with_a_mouse_and_keyboard(page):
    """At the desktop's viewport with a mouse: no back control, and the box
    clicked leaves the keyboard with the canvas."""
    page.wait_setup()
    assert not page.eval("getComputedStyle(document.getElementById('back')).display !== 'none'"), \
        "the back control shows on a device with a mouse"
    page.click(*screens.BOX_CLICK)
    page.wait_for("the box active", screens.box_active_problem)
    assert active_element(page) == "canvas"


# A press on the image button that no player made (no user activation): the
# pointer's events and the mouse's, as a page's script would send them.
UNTRUSTED_PRESS = """((x, y) => setTimeout(() => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
    window.leapwickActiveAtPress = navigator.userActivation ? navigator.userActivation.isActive : null;
    const at = { clientX: r.left + (x + 0.5) * r.width / 900, clientY: r.top + (y + 0.5) * r.height / 600,
                 bubbles: true, cancelable: true, pointerType: 'mouse', isPrimary: true, pointerId: 1 };
    c.dispatchEvent(new PointerEvent('pointerdown', { ...at, button: 0, buttons: 1 }));
    c.dispatchEvent(new MouseEvent('mousedown', { ...at, button: 0, buttons: 1 }));
    setTimeout(() => {
        c.dispatchEvent(new PointerEvent('pointerup', { ...at, button: 0, buttons: 0 }));
        c.dispatchEvent(new MouseEvent('mouseup', { ...at, button: 0, buttons: 0 }));
    }, 150);
}, 6000))(%d, %d)"""


def test_a_chooser_asked_for_without_a_gesture_keeps_the_pick(page, runner, kind):
    """The game asks for the chooser when no click, tap or key press is
    recent (a press the page's script made): the browser would refuse, and a
    refusal counted as a cancel used to lose the pick. Now the prompt screen
    stays until the player's next click, which opens the chooser."""
    if kind != "chromium":
        pytest.skip("only Chromium's protocol tells when the page's file chooser opens (Firefox's BiDi dismisses "
                    "it; WebKit's driver answers the page's input without one)")
    page.pick(runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))
    # The protocol's page scripts count as a gesture for a few seconds: the
    # press comes 6 s after this one, and nothing but screenshots meanwhile.
    page.driver.call("arm_chooser")
    page.eval(UNTRUSTED_PRESS % page.art.button_centre)
    time.sleep(5)
    page.wait_for("the prompt screen after the press", lambda img: screens.prompt_problem(img, page.art),
                  timeout=10)
    assert page.eval("window.leapwickActiveAtPress") is False, "the browser still counted a recent gesture"
    assert not page.driver.call("chooser_opened", wait_ms=1500)["opened"], "a chooser opened without a gesture"
    page.watch(1.5, lambda img: screens.prompt_problem(img, page.art),
               "the prompt screen while the chooser waits for the player's gesture")
    page.click(450, 150)
    page.ensure(page.driver.call("chooser_opened", timeout=40, wait_ms=8000)["opened"],
                "the player's click did not open the chooser the game asked for")
    page.choose_file(1, runner)
    page.wait_setup("the preview after the chooser", lambda img: screens.preview_problem(img, page.art, MAGENTA))
