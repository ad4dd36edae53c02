"""What the page hands the game beside the screens: the back control that
shows the setup screen at once, keys let go off the canvas, the screen
keyboard's decimal key in every language, and a touch the browser cancels.

Play needs a picked runner: here it is dropped by a page script (a File in
a DataTransfer, as WebKit's driver drops), so that it plays in every browser
of the lane, Firefox too, whose driver drops no files."""
from __future__ import annotations

import base64
import tempfile
import time
from pathlib import Path

import pytest

import browser
import pictures
import screens
import session as sess
from pictures import MAGENTA

RUNNER = (40, 60)
GROUND = screens.RUNNER_ROW - RUNNER[1]

DROP = """((name, data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name, { type: 'image/png' }));
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2,
                 dataTransfer: transfer };
    for (const type of ['dragenter', 'dragover', 'drop']) c.dispatchEvent(new DragEvent(type, at));
})(%r, %r)"""



@pytest.fixture(scope="module")
def runner(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="pictures-input-", dir=scratch))).runner


def drop_runner(g, path: Path) -> None:
    g.eval(DROP % (path.name, base64.b64encode(path.read_bytes()).decode()))
    g.wait_setup("the preview of the dropped runner", lambda img: screens.preview_problem(img, g.art, MAGENTA))


def play(g, runner: Path) -> None:
    g.wait_setup()
    drop_runner(g, runner)
    g.enter_factor("1")
    g.wait_play(MAGENTA, RUNNER)


def focused(g) -> str:
    return g.eval("document.activeElement ? (document.activeElement.id || document.activeElement.tagName) : ''")


# --- the back control --------------------------------------------------------------------

def touch_screen(g, driver, kind) -> None:
    """The page as a touch screen shows it: Chromium emulates one (the
    desktop's size, with touch); elsewhere the page is told a touch was seen,
    as its first touch tells it."""
    if kind == "chromium":
        driver.call("viewport", width=1100, height=800, touch=True)
    g.start()
    if kind != "chromium":
        g.eval("document.documentElement.classList.add('touch'), window.leapwickFit()")


def press_back(g, kind) -> None:
    if kind == "chromium":
        g.tap_element("#back")
    else:
        # A click on the control: the same press as a tap's (its click event).
        r = g.eval("(() => { const r = document.getElementById('back').getBoundingClientRect();"
                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        g.driver.call("click_page", x=r[0], y=r[1])


@pytest.mark.parametrize("where", ["play", "game over"])
def test_the_back_control_shows_the_setup_screen_at_once(driver, url, art, test_out_dir, runner, kind, where):
    """The back control pressed in play or on the game-over screen: the setup
    screen shows with no other input (it used to wait for the player's next
    touch, which then also acted where it landed); the next press is just a
    press (on the box: the box active)."""
    g = browser.PageGame(driver, url, art, test_out_dir, bitmap=True)
    try:
        touch_screen(g, driver, kind)
        play(g, runner)
        if where == "game over":
            g.wait_game_over(timeout=30)
        press_back(g, kind)
        g.wait_for("the setup screen after the back control, with no other input",
                   lambda img: screens.setup_problem(img, art) or screens.preview_problem(img, art, MAGENTA))
        if kind == "chromium":
            g.tap(*screens.BOX_CLICK)
        else:
            g.click(*screens.BOX_CLICK)
        g.wait_for("the box active after a press on it", screens.box_active_problem)
    finally:
        if kind == "chromium":
            driver.call("viewport", width=1100, height=800)


# --- keys let go off the canvas ----------------------------------------------------------

def move_keyboard_away(g, how: str) -> None:
    if how == "a click on the margin":
        g.driver.call("click_page", x=30, y=30)
    else:
        g.key("Tab")


@pytest.mark.parametrize("how", ["a click on the margin", "Tab"])
def test_a_key_let_go_off_the_canvas_is_let_go_in_the_game(page, runner, how):
    """Space held in play, the keyboard taken from the canvas (a click on
    the page's margin, or Tab), Space let go there: the runner lands and
    stays down (it used to jump on and on until Space was pressed on the
    canvas again)."""
    g = page
    play(g, runner)
    g.eval(browser.TRACK_TOPS)
    g.keydown("space")
    try:
        g.wait_for("the runner rising while Space is held",
                   lambda img: None if (screens.runner_box(img, MAGENTA) or (0, GROUND))[1] < GROUND - 40
                   else f"the runner at {screens.runner_box(img, MAGENTA)}")
        move_keyboard_away(g, how)
        assert focused(g) != "canvas", f"{how} left the keyboard with the canvas"
    finally:
        g.keyup("space")
    let_go = g.eval("performance.now()")
    # Landed, then 1.5 s of the page's own frames after it.
    landed = """((t) => { const after = window.leapwickTops.filter((f) => f[0] > t);
        const i = after.findIndex((f) => f[1] === %d); if (i < 0) return null;
        const rest = after.slice(i); return rest[rest.length - 1][0] - rest[0][0] >= 1500 ?
            Math.min(...rest.filter((f) => f[1] !== null).map((f) => f[1])) : null; })(%r)"""
    highest = None
    deadline = time.monotonic() + 10 * sess.time_scale
    while highest is None:
        highest = g.eval(landed % (GROUND, let_go))
        g.ensure(highest is not None or time.monotonic() < deadline,
                 f"the runner did not land and stay 1.5 s after Space was let go ({how})", g.shot())
        time.sleep(0.1)
    g.ensure(highest == GROUND, f"the runner jumped again to row {highest} after Space was let go off the canvas "
             f"({how}): the key stayed held in the game", g.shot())


# --- the screen keyboard's decimal key -----------------------------------------------------

@pytest.mark.parametrize("keyboard,typed,plays", [
    ("the screen's keyboard", "0,5", True),    # its decimal key, as many languages give it
    ("the screen's keyboard", "0.5", True),
    ("the keyboard on the canvas", "0,5", False),   # the desktop's rule: a comma is refused
])
def test_the_screen_keyboards_decimal_key_types_the_point(page, runner, keyboard, typed, plays):
    """The box's screen keyboard is a number keypad whose decimal key types
    the language's separator, a comma in many: on it, a comma is the point.
    Typed on the canvas (a real keyboard), a comma is refused as on the desktop."""
    g = page
    g.wait_setup()
    drop_runner(g, runner)
    g.activate_box()
    if keyboard == "the screen's keyboard":
        # As a tap on the box brings it on a touch screen: the page's input has the keyboard.
        g.eval("document.getElementById('keys').focus()")
        assert focused(g) == "keys"
    g.type(typed)
    g.key("Return")
    if plays:
        g.wait_play(MAGENTA, (20, 30), f"play at 0.5, {typed!r} typed on {keyboard}")
    else:
        g.wait_for(f"the error screen for {typed!r} typed on {keyboard}", screens.error_problem)


# --- a touch the browser cancels ---------------------------------------------------------

def test_a_cancelled_touch_is_no_tap(driver, url, art, test_out_dir, kind):
    """A touch on the box that the browser cancels (an edge swipe, a palm,
    a turn of the phone): no tap, so the box stays as it was and the screen's
    keyboard does not come up; a touch that ends there is a tap."""
    if kind != "chromium":
        pytest.skip("only Chromium's protocol sends touches (Firefox's BiDi has none; WebKit's driver sends "
                    "them as mouse events)")
    driver.call("viewport", width=1100, height=800, touch=True)
    try:
        g = browser.PageGame(driver, url, art, test_out_dir)
        g.start()
        g.wait_setup()
        box = g.eval("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                     " return [r.left + %d + 0.5, r.top + %d + 0.5]; })()" % screens.BOX_CLICK)
        point = [{"x": box[0], "y": box[1]}]
        driver.call("cdp", method="Input.dispatchTouchEvent", params={"type": "touchStart", "touchPoints": point})
        driver.call("cdp", method="Input.dispatchTouchEvent", params={"type": "touchCancel", "touchPoints": []})
        assert focused(g) != "keys", "a cancelled touch on the box brought the screen's keyboard up (taken as a tap)"
        g.watch(1.0, lambda img: screens.setup_problem(img, art) or (
            None if screens.box_active_problem(img) else "the box active"), "the box after a cancelled touch on it")
        driver.call("cdp", method="Input.dispatchTouchEvent", params={"type": "touchStart", "touchPoints": point})
        driver.call("cdp", method="Input.dispatchTouchEvent", params={"type": "touchEnd", "touchPoints": []})
        g.wait_for("the box active after a touch that ended on it", screens.box_active_problem)
        assert focused(g) == "keys"
    finally:
        driver.call("viewport", width=1100, height=800)
