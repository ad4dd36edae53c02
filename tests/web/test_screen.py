"""The page on any screen: a small window, phones and tablets (Chromium's
device emulation, portrait and landscape, with touch), the keyboard staying
with the game, and the browser's own keys left to the browser.

At every size the whole canvas is in view, 3:2, as large as fits, with
nothing to scroll; what the browser shows of it, brought back to 900 x 600,
is the picture the page shows at 900 x 600; and a press (a click, or a tap on
a touch screen) on the image button, the box and restart acts on them. A
press lands on the game's pixel under it: the box's edges are pressed one
pixel inside and one outside."""
from __future__ import annotations

import re
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from PIL import Image, ImageChops, ImageStat

import browser
from limits import needs_init_script
import pictures
import screens
import session as sess
from pictures import MAGENTA

DESKTOP = dict(width=1100, height=800)
SIZES = {
    "window-700x500": dict(width=700, height=500),
    "phone-portrait": dict(width=390, height=844, dpr=3, mobile=True, touch=True),
    "phone-landscape": dict(width=844, height=390, dpr=3, mobile=True, touch=True, landscape=True),
    "tablet-portrait": dict(width=820, height=1180, dpr=2, mobile=True, touch=True),
    "tablet-landscape": dict(width=1180, height=820, dpr=2, mobile=True, touch=True, landscape=True),
}
EMULATED = "Firefox has no device emulation or touch; it is tried at 700 x 500 only"
NO_PICK = ("a pick through the browser's own chooser, which only Chromium's protocol answers (Firefox's BiDi "
           "dismisses it; WebKit's driver gives the file to the page's input without one)")


@pytest.fixture(scope="module")
def pics(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="pictures-screen-", dir=scratch))), None, None


@pytest.fixture
def sized(driver, url, art, test_out_dir):
    """Gives a function that loads the page afresh at a viewport and gives the
    game (its checks on the canvas's own pixels); the desktop viewport is put
    back afterwards."""
    if driver.kind == "webkit":
        pytest.skip("WebKit's driver sets no viewport (its window's size holds MiniBrowser's own bars too)")
    def at(viewport: dict) -> browser.PageGame:
        driver.call("viewport", **viewport)
        g = browser.PageGame(driver, url, art, test_out_dir, bitmap=True)
        g.start()
        g.viewport = viewport
        return g
    yield at
    driver.call("viewport", **DESKTOP)


def press(g, x: int, y: int, hold: float = 0.12) -> None:
    """A player's press where the game shows (x, y): a tap on a touch screen, else a click."""
    if g.viewport.get("touch"):
        g.tap(x, y, hold)
    else:
        g.click(x, y, hold)


def layout(g) -> dict:
    return g.eval("""(() => {
        const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        const root = document.documentElement;
        const shown = [...document.querySelectorAll('#controls button')].filter(
            (b) => getComputedStyle(b).display !== 'none');
        return { canvas: box(document.getElementById('canvas')), view: [root.clientWidth, root.clientHeight],
                 scroll: [root.scrollWidth, root.scrollHeight, document.body.scrollWidth, document.body.scrollHeight],
                 dpr: devicePixelRatio, controls: shown.map(box), ids: shown.map((b) => b.id) };
    })()""")


def overlap(a, b) -> bool:
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def fits_problem(facts: dict) -> str | None:
    left, top, right, bottom = facts["canvas"]
    vw, vh = facts["view"]
    w, h = right - left, bottom - top
    eps = 1 / 32
    if left < -eps or top < -eps or right > vw + eps or bottom > vh + eps:
        return f"the canvas {facts['canvas']} is not wholly inside the {vw} x {vh} viewport"
    if abs(w * 2 - h * 3) > 2 * eps * 3:
        return f"the canvas is {w} x {h}, not 3:2"
    if w > 900 + eps:
        return f"the canvas is {w} CSS pixels wide, more than 900"
    # As large as fits beside the controls: never smaller than the viewport
    # less a strip of controls (at most 150 x 60 CSS pixels) allows.
    room = max(min((vw - 150) / 3, vh / 2), min(vw / 3, (vh - 60) / 2)) * 3
    if w < min(900, room) - 1:
        return f"the canvas is {w:.1f} CSS pixels wide where {min(900, room):.1f} fit"
    if max(facts["scroll"][0], facts["scroll"][2]) > vw or max(facts["scroll"][1], facts["scroll"][3]) > vh:
        return f"the page scrolls: {facts['scroll']} in {vw} x {vh}"
    for box, name in zip(facts["controls"], facts["ids"]):
        if overlap(box, facts["canvas"]):
            return f"the control {name} {box} covers the canvas {facts['canvas']}"
        if box[0] < -eps or box[1] < -eps or box[2] > vw + eps or box[3] > vh + eps:
            return f"the control {name} {box} is outside the viewport"
    return None


def scaled_back_difference(shown: Image.Image, reference: Image.Image) -> tuple[float, int]:
    """What the browser shows, brought back to 900 x 600, against the 900 x 600
    picture: the mean difference (levels per channel) and the share of pixels
    (per thousand) off by more than 48 levels."""
    back = shown.resize((900, 600), Image.Resampling.LANCZOS) if shown.size != (900, 600) else shown
    diff = ImageChops.difference(back, reference)
    mean = sum(ImageStat.Stat(diff).mean) / 3
    far = sum(1 for v in diff.convert("L").getdata() if v > 48)
    return mean, round(far * 1000 / (900 * 600))


@pytest.mark.parametrize("size", list(SIZES), ids=list(SIZES))
def test_the_whole_game_shows_and_answers_at_any_size(sized, driver, url, art, test_out_dir, pics, size, kind):
    if kind != "chromium" and SIZES[size].get("touch"):
        pytest.skip(EMULATED)
    # The setup screen as the page shows it at 900 x 600.
    desktop = browser.PageGame(driver, url, art, test_out_dir)
    desktop.start()
    reference = desktop.wait_setup("the setup screen at 900 x 600", extra=lambda img: None
                                   if screens.box_right_edge(img) >= 600 else "the box not yet at full width")
    g = sized(SIZES[size])
    facts = layout(g)
    g.wait_setup(extra=lambda img: None if screens.box_right_edge(img) >= 600 else "the box not yet at full width")
    g.ensure(fits_problem(facts) is None, f"at {size}: {fits_problem(facts)}")
    shown = g.screenshot()
    g.save("shown", shown)
    import base64
    import io
    g.save("page", Image.open(io.BytesIO(base64.b64decode(driver.call("page_shot")["png"]))))
    mean, far = scaled_back_difference(shown, reference)
    print(f"{kind} {size}: canvas {facts['canvas']} in {facts['view']} at {facts['dpr']}x; scaled back, "
          f"{mean:.2f} levels off on average, {far} per thousand pixels off by more than 48")
    g.ensure(mean < 6 and far < 15, f"at {size} the picture shown, brought back to 900 x 600, is {mean:.2f} levels "
             f"off on average with {far} per thousand pixels far off: not the 900 x 600 picture", shown)
    ids = facts["ids"]
    assert ("back" in ids) == bool(SIZES[size].get("touch")), f"the back control where it should not be: {ids}"

    # The box, by a press where it shows.
    press(g, *screens.BOX_CLICK)
    g.wait_for("the box active after a press on it", screens.box_active_problem)
    g.type("12") if not SIZES[size].get("touch") else driver.call("insert_text", text="12")
    g.wait_for("the typed text in the box", lambda img: None if screens.entry_text_right(img) > 0 else "no text")
    if kind != "chromium":
        return  # NO_PICK: the rest plays a picked runner
    g.key(*["BackSpace"] * 2)

    # The image button: the browser's chooser opens, the pick previews.
    made, _, _ = pics
    driver.call("arm_chooser")
    press(g, *art_button(g))
    g.ensure(driver.call("chooser_opened", timeout=40, wait_ms=8000)["opened"],
             f"at {size} the file chooser did not open after a press on the image button")
    g.choose_file(1, made.runner)
    g.wait_setup("the picked runner's preview", lambda img: screens.preview_problem(img, g.art, MAGENTA))

    # Play, game over, and restart by a press on it.
    press(g, *screens.BOX_CLICK)
    g.wait_for("the box active", screens.box_active_problem)
    if SIZES[size].get("touch"):
        driver.call("insert_text", text="1")
    else:
        g.type("1")
    g.key("Return")
    g.wait_play(MAGENTA, (40, 60), "play at factor 1")
    g.wait_game_over(timeout=30)
    g.wait_for("the overlay thickened", lambda img: screens.overlay_thickened_problem(img, g.art))
    g.save("page-game-over", Image.open(io.BytesIO(base64.b64decode(driver.call("page_shot")["png"]))))
    press(g, screens.RESTART_AT[0] + 50, screens.RESTART_AT[1] + 50)
    g.wait_for("play again after a press on restart", lambda img: screens.play_problem(img)
               or screens.runner_problem(img, MAGENTA, (40, 60)), timeout=8)


def art_button(g) -> tuple[int, int]:
    return g.art.button_centre


# The box is at x 220-689, y 450-519 while it is empty: each pair is a pixel
# just inside an edge and the one just outside it.
EDGES = [((220, 485), (219, 485)), ((300, 450), (300, 449)), ((689, 485), (690, 485)), ((300, 519), (300, 520))]
MAPPING = {
    "window-700x500": SIZES["window-700x500"],
    "odd-ratio-1.25": dict(width=777, height=555, dpr=1.25),
    "phone-portrait-touch": SIZES["phone-portrait"],
    "tablet-landscape-touch": SIZES["tablet-landscape"],
}


def touch_points(g, inside, outside):
    """Chromium gives an emulated touch whole CSS pixels: the whole CSS pixels
    on either side of the edge between the two game pixels."""
    import math
    left, top, right, bottom = layout(g)["canvas"]
    axis = 0 if inside[1] == outside[1] else 1
    origin, extent, pixels = (left, right - left, 900) if axis == 0 else (top, bottom - top, 600)

    def game(c):  # the game pixel that a whole CSS pixel lies on
        return math.floor((c - origin) * pixels / extent)
    edge = max(inside[axis], outside[axis])          # the first game pixel past the edge
    c = math.floor(origin + edge * extent / pixels) - 2
    while game(c) < edge:
        c += 1
    after, before = c, c - 1
    c_in, c_out = (after, before) if inside[axis] > outside[axis] else (before, after)
    other = inside[1 - axis]
    across = round((left + (other + 0.5) * (right - left) / 900) if axis == 1
                   else (top + (other + 0.5) * (bottom - top) / 600))
    return [(ci, across) if axis == 0 else (across, ci) for ci in (c_in, c_out)]


@pytest.mark.parametrize("case", list(MAPPING), ids=list(MAPPING))
def test_a_press_lands_on_the_pixel_under_it(sized, case, kind):
    """Mouse: at the centre of each game pixel, at fractional CSS positions.
    Touch: at the whole CSS pixels on either side of each edge."""
    if kind != "chromium":
        pytest.skip("Firefox's pointer positions come in whole CSS pixels through WebDriver BiDi, and it has no "
                    "device emulation")
    g = sized(MAPPING[case])
    g.wait_setup()
    touch = MAPPING[case].get("touch")
    for inside, outside in EDGES:
        if touch:
            (ix, iy), (ox, oy) = touch_points(g, inside, outside)
            g.driver.call("tap", x=ix, y=iy, hold_ms=80, css=True)
        else:
            press(g, *inside)
        g.wait_for(f"the box active after a press at {inside}", screens.box_active_problem, timeout=4)
        if touch:
            g.driver.call("tap", x=ox, y=oy, hold_ms=80, css=True)
        else:
            press(g, *outside)
        g.wait_for(f"the box passive after a press at {outside}",
                   lambda img: None if screens.box_active_problem(img) else "the box is still active", timeout=4)


# --- the keyboard stays with the game ----------------------------------------------------

def focused(g) -> str:
    return g.eval("document.activeElement ? (document.activeElement.id || document.activeElement.tagName) : ''")


def test_a_press_on_the_canvas_gives_it_the_keyboard(page, pics, kind):
    """A click on the dark margin takes the keyboard away, as a click on
    another window would; a click on the box gives it back, and what is typed
    is in the box. In play, Space after a click on the margin and one on the
    canvas jumps."""
    page.wait_setup()
    page.driver.call("click_page", x=30, y=30)
    assert focused(page) != "canvas", "a click on the margin left the keyboard with the canvas"
    page.click(*screens.BOX_CLICK)
    page.wait_for("the box active", screens.box_active_problem)
    page.type("42")
    page.wait_for("42 in the box after a click on the margin, then on the box",
                  lambda img: None if screens.entry_text_right(img) > 0 else "nothing typed reached the box")
    assert focused(page) == "canvas"
    if kind != "chromium":
        pytest.skip(f"the jump needs a picked runner: {NO_PICK}")
    made, _, _ = pics
    page.key(*["BackSpace"] * 2)
    page.pick(made.runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))
    page.enter_factor("1")
    page.wait_play(MAGENTA, (40, 60))
    page.driver.call("click_page", x=30, y=30)
    page.click(450, 150)
    ground = screens.RUNNER_ROW - 60
    page.hold_key_until("space", "the runner rising on Space after a click on the margin, then the canvas",
                        lambda img: None if (screens.runner_box(img, MAGENTA) or (0, ground))[1] < ground - 40
                        else f"the runner at {screens.runner_box(img, MAGENTA)}")


# Every key press whose default the page (or SDL in it) cancels, noted before the page's own scripts run.
NOTE_CANCELLED = """
  window.leapwickCancelled = [];
  const cancel = Event.prototype.preventDefault;
  Event.prototype.preventDefault = function () {
    if (this.type === 'keydown') window.leapwickCancelled.push(
      (this.ctrlKey ? 'Control+' : '') + (this.metaKey ? 'Meta+' : '') + this.key);
    return cancel.call(this);
  };
"""
BROWSER_KEYS = [["Tab"], ["F5"], ["F11"], ["Control", "r"], ["Control", "f"], ["Control", "="], ["Control", "-"],
                ["Control", "0"]]


def test_the_browsers_keys_stay_the_browsers(driver, url, art, test_out_dir, kind):
    """Tab, F5, F11, Ctrl+R, Ctrl+F and the zoom keys pressed on the canvas:
    none cancelled, so the browser does what it does on any page (a headless
    browser reloads, zooms or goes full screen for no key sent through its
    protocol, so what is checked is that the page leaves them to it); Tab
    takes the keyboard to the next control. The game's keys still reach it."""
    needs_init_script(kind)
    script = driver.call("init_script", js=NOTE_CANCELLED)["id"]
    try:
        g = browser.PageGame(driver, url, art, test_out_dir)
        g.start()
        g.wait_setup()
        for chord in BROWSER_KEYS:
            if chord == ["F5"] or chord == ["Control", "r"]:
                continue  # pressed last: a browser that acts on them loads the page again
            g.click(*screens.BOX_CLICK)
            g.driver.call("key", keys=chord)
        cancelled = g.eval("window.leapwickCancelled")
        g.click(*screens.BOX_CLICK)
        g.driver.call("key", keys=["Tab"])
        after_tab = focused(g)
        g.click(*screens.BOX_CLICK)
        g.wait_for("the box active", screens.box_active_problem)
        g.type("7")
        g.wait_for("7 typed into the box", lambda img: None if screens.entry_text_right(img) > 0 else "no text")
        for chord in (["F5"], ["Control", "r"]):
            g.eval("window.leapwickCancelled = window.leapwickCancelled || []")
            before = list(g.eval("window.leapwickCancelled") or [])
            g.click(*screens.BOX_CLICK)
            g.driver.call("key", keys=chord)
            cancelled += [k for k in (g.eval("window.leapwickCancelled") or []) if k not in before]
    finally:
        driver.call("remove_init_script", id=script)
    browser_keys = {("Control+" if c[0] == "Control" else "") + c[-1] for c in BROWSER_KEYS}
    wrongly = sorted(set(cancelled) & browser_keys)
    assert not wrongly, f"the page cancelled the browser's own keys: {wrongly}"
    assert after_tab not in ("canvas", ""), f"Tab left the keyboard on the {after_tab or 'page'}"


def test_cmd_v_pastes_as_a_mac_does(page, kind):
    """Cmd+V with the browser's paste command (a Mac's paste key) puts the
    clipboard's text in the box, as Ctrl+V does."""
    if kind != "chromium":
        pytest.skip("only Chromium's protocol sends a key with the browser's paste command, as a Mac's Cmd+V does")
    page.wait_setup()
    page.activate_box()
    page.driver.call("clipboard", text="0.5")
    page.driver.call("keyspec", key="v", modifiers=["Meta"], commands=["paste"])
    page.wait_for("the box showing the text pasted by Cmd+V",
                  lambda img: None if screens.entry_text_right(img) > 0 else "nothing in the box")


def click_control(g, selector: str) -> None:
    at = g.eval(f"(() => {{ const r = document.querySelector({selector!r}).getBoundingClientRect();"
                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    g.driver.call("click_page", x=at[0], y=at[1])


def test_the_full_screen_control(page, kind):
    """The control beside the picture puts the page in full screen, where the
    canvas is as large as fits the screen; again, and it is
    back at 900 x 600."""
    if kind == "firefox":
        pytest.skip("headless Firefox answers any full-screen request with `fullscreenerror`")
    page.wait_setup()
    click_control(page, "#fullscreen")
    deadline = time.monotonic() + 10
    while not page.eval("!!document.fullscreenElement") and time.monotonic() < deadline:
        time.sleep(0.1)
    assert page.eval("!!document.fullscreenElement"), "the full-screen control did not put the page in full screen"
    time.sleep(0.3)
    facts = layout(page)
    left, top, right, bottom = facts["canvas"]
    vw, vh = facts["view"]
    print(f"{kind}: in full screen, the canvas {facts['canvas']} in {vw} x {vh}")
    # As large as the screen allows beside the controls, not held to 900 x 600.
    room = max(min(vw - 150, 1.5 * vh), min(vw, 1.5 * (vh - 60)))
    assert right - left >= room - 3 and abs((right - left) * 2 - (bottom - top) * 3) < 0.2, facts
    assert left >= 0 and top >= 0 and right <= vw and bottom <= vh, facts
    assert not any(overlap(b, facts["canvas"]) for b in facts["controls"]), facts
    page.bitmap_shots = True
    page.wait_setup("the setup screen in full screen")
    page.bitmap_shots = False
    click_control(page, "#fullscreen")
    deadline = time.monotonic() + 10
    while page.eval("!!document.fullscreenElement") and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    left, top, right, bottom = layout(page)["canvas"]
    assert (right - left, bottom - top) == (900, 600), "the canvas is not 900 x 600 again after full screen"


# --- sharp where the window (or a portal's iframe) is 900 x 600 ----------------------------

def whole_pixels_problem(facts: dict) -> str | None:
    """The canvas placed and sized in whole device pixels."""
    dpr = facts["dpr"]
    left, top, right, bottom = facts["canvas"]
    for name, v in (("left", left), ("top", top), ("width", right - left), ("height", bottom - top)):
        if abs(v * dpr - round(v * dpr)) > 1e-3:
            return f"the canvas's {name} is {v} CSS pixels, {v * dpr} device pixels at {dpr}x: not whole"
    return None


def webkit_viewport(driver, width: int, height: int) -> None:
    """WebKit's driver sizes the window, MiniBrowser's bars and all: the window
    is made as much larger as those take."""
    b = driver.browser
    b.set_window_size(width + 200, height + 200)
    inner = b.execute_script("return [innerWidth, innerHeight]")
    b.set_window_size(width + 200 + width - inner[0], height + 200 + height - inner[1])
    sess.wait_until("the page's viewport at the size asked for",
                    lambda: b.execute_script("return [innerWidth, innerHeight]") == [width, height], timeout=10)


@pytest.fixture
def window_900x600(driver, kind):
    """The browser's viewport at 900 x 600 CSS pixels, with a mouse; put back afterwards."""
    if kind == "webkit":
        webkit_viewport(driver, 900, 600)
    else:
        driver.call("viewport", width=900, height=600)
    yield
    if kind == "webkit":
        driver.browser.set_window_size(1100, 800)
    else:
        driver.call("viewport", **DESKTOP)


def test_a_900_by_600_window_shows_the_game_at_900_by_600(window_900x600, driver, url, art, test_out_dir):
    """A window of exactly 900 x 600 CSS pixels with a mouse: the canvas is
    900 x 600 at (0, 0), on whole pixels; the controls take nothing from it
    (it used to be shrunk to 846 x 564 for the full-screen button's margin)."""
    g = browser.PageGame(driver, url, art, test_out_dir, bitmap=True)
    g.start()
    g.wait_setup()
    facts = layout(g)
    assert facts["view"] == [900, 600], facts
    g.ensure(facts["canvas"] == [0, 0, 900, 600], f"the canvas is at {facts['canvas']} in a 900 x 600 window, not "
             "[0, 0, 900, 600]")
    g.ensure(whole_pixels_problem(facts) is None and fits_problem(facts) is None,
             f"{whole_pixels_problem(facts) or fits_problem(facts)}")


HOST = """<!doctype html><html><head><title>A portal</title>
<style>html, body { margin: 0; background: #fff; } iframe { position: absolute; left: 0; top: 0;
width: 900px; height: 600px; border: 0; }</style></head><body>
<iframe id="canvas" src="%s" allow="fullscreen" title="Leapwick"></iframe></body></html>"""


@pytest.fixture
def portal(scratch, url, out_root):
    """A host page of another origin (another port) that shows the game in a 900 x 600 iframe."""
    folder = Path(tempfile.mkdtemp(prefix="portal-", dir=scratch))
    (folder / "index.html").write_text(HOST % url)
    log = open(out_root / "portal-server.log", "ab")
    server = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                              cwd=folder, stdout=subprocess.PIPE, stderr=log, start_new_session=True,
                              preexec_fn=sess.die_with_parent)
    m = re.search(r"port (\d+)", server.stdout.readline().decode())
    assert m, "the portal's server did not say its port"
    yield f"http://127.0.0.1:{m.group(1)}/"
    sess.kill_group(server)
    log.close()


def test_a_portals_900_by_600_iframe_shows_the_game_sharp(driver, url, art, test_out_dir, portal, kind):
    """A portal embeds the game in an iframe of 900 x 600 CSS pixels: what the
    browser shows there is the game's own 900 x 600 picture, pixel for pixel,
    not one resampled to 846 x 564 and blurred."""
    if kind == "webkit":
        pytest.skip("WebKit's driver takes no screenshot of the page, only the canvas's own pixels "
                    "(its 900 x 600 window is tried above)")
    full = lambda img: None if screens.box_right_edge(img) >= 600 else "the box not yet at full width"
    own = browser.PageGame(driver, url, art, test_out_dir, bitmap=True)
    own.start()
    reference = own.wait_setup("the setup screen, the canvas's own pixels", extra=full)
    # The host's element named canvas is the iframe: the driver's shots are of it.
    framed = browser.PageGame(driver, portal, art, test_out_dir)
    framed.start()
    shown = framed.screenshot()
    assert shown.size == (900, 600), f"the iframe shows {shown.size} screen pixels"
    framed.save("reference", reference)

    def differs(img):
        far = sum(1 for v in ImageChops.difference(img, reference).convert("L").getdata() if v > 24)
        return None if far <= 50 else (f"{far} of its 540000 pixels differ from the game's own picture by more "
                                       "than 24 levels: not shown at 900 x 600 on whole pixels")
    framed.save("shown", framed.wait_for("the game's own setup screen, pixel for pixel, in the portal's iframe",
                                         differs))


def test_a_change_of_the_device_pixel_ratio_alone_fits_the_canvas_again(sized, kind):
    """The window moved to a screen of another scale (or a zoom that keeps
    the viewport's size): the ratio changes and nothing else; the canvas is
    fitted again, on whole device pixels at the new ratio."""
    if kind == "chromium":
        pytest.skip("Chromium's emulated device pixel ratio tells no media query's listener of the change "
                    "(the page's matchMedia sees the new ratio, but no change event comes)")
    g = sized(dict(width=700, height=500, dpr=1))
    try:
        g.wait_setup()
        assert whole_pixels_problem(layout(g)) is None
        g.driver.call("viewport", width=700, height=500, dpr=1.25)
        deadline = time.monotonic() + 5 * sess.time_scale
        while True:
            facts = layout(g)
            if facts["dpr"] == 1.25 and whole_pixels_problem(facts) is None:
                break
            g.ensure(time.monotonic() < deadline, f"at {facts['dpr']}x: {whole_pixels_problem(facts)}")
            time.sleep(0.05)
        g.ensure(fits_problem(facts) is None, f"{fits_problem(facts)}")
    finally:
        g.driver.call("viewport", **DESKTOP, dpr=1)
