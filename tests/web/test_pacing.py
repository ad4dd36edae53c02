"""The game's speed whatever the display: 60 game frames a second when the
browser's animation frames come at 50 Hz, or at 30 Hz (a browser saving
power), never more; and the game-over screen's settling leaves the browser
its turn (no task of the page longer than 50 ms)."""
from __future__ import annotations

import tempfile
import time

from pathlib import Path

import pytest
from PIL import Image

import browser
from limits import needs_init_script
import pictures
import screens
from pictures import MAGENTA

@pytest.fixture(scope="module")
def made(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="pacing-pictures-", dir=scratch)) / "pictures")


# The display: animation frames every 1/hz s on one grid, every callback
# asked for before a frame run together at it. Every frame the game puts on
# the canvas (one putImageData each) is noted with its time, and whether it
# shows the game-over picture.
DISPLAY = """
  const period = 1000 / %(hz)s;
  let waiting = [], armed = false;
  window.requestAnimationFrame = (cb) => {
    waiting.push(cb);
    if (!armed) {
      armed = true;
      const now = performance.now();
      setTimeout(() => {
        armed = false;
        const run = waiting;
        waiting = [];
        const t = performance.now();
        run.forEach((f) => f(t));
      }, Math.ceil((now + 0.5) / period) * period - now);
    }
    return 1;
  };
  window.leapwickPresents = [];
  const probes = %(probes)s;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...a) {
    const d = image.data, w = image.width;
    const over = probes.every(([x, y, r, g, b]) => {
      const i = 4 * (y * w + x);
      return d[i] === r && d[i + 1] === g && d[i + 2] === b;
    });
    window.leapwickPresents.push([performance.now(), over]);
    return put.call(this, image, ...a);
  };
  window.leapwickLongTasks = [];
  if (window.PerformanceObserver && (PerformanceObserver.supportedEntryTypes || []).includes('longtask'))
    new PerformanceObserver((list) => list.getEntries().forEach(
      (e) => window.leapwickLongTasks.push([e.startTime, e.duration]))).observe({ type: 'longtask' });
"""


def overlay_probes(art_dir) -> list:
    """A few opaque pixels of the game-over picture, where the overlay puts them."""
    over = Image.open(art_dir / "over.png").convert("RGBA")
    found = []
    step = max(1, over.width // 7)
    for x in range(step, over.width, step):
        for y in range(over.height // 3, over.height):
            r, g, b, a = over.getpixel((x, y))
            if a == 255 and (r, g, b) != (255, 255, 255):
                found.append([screens.OVER_AT[0] + x, screens.OVER_AT[1] + y, r, g, b])
                break
    assert len(found) >= 4
    return found[:6]




def page_at(driver, url, art, out, hz, pics):
    script = driver.call("init_script", js=DISPLAY % {"hz": hz, "probes": overlay_probes(art)})["id"]
    try:
        g = browser.PageGame(driver, url, art, out)
        g.start()
        g.wait_setup()
        g.pick(pics.runner)
        g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, MAGENTA))
        g.enter_factor("0.5")
        g.wait_play(MAGENTA, (20, 30))
    finally:
        driver.call("remove_init_script", id=script)
    return g


def play_windows(presents, window_ms=2000.0):
    """Game frames a second in each whole two seconds of play: no game-over
    frame in them and no pause over 100 ms. (A frame made up for may fall in
    the next second.)"""
    counts = []
    if not presents:
        return counts
    start, end = presents[0][0], presents[-1][0]
    t = start
    while t + window_ms <= end:
        inside = [p for p in presents if t <= p[0] < t + window_ms]
        times = [p[0] for p in inside]
        gaps = [b - a for a, b in zip([t] + times, times + [t + window_ms])]
        if inside and not any(over for _, over in inside) and max(gaps) < 100:
            counts.append(round(len(inside) * 1000.0 / window_ms, 1))
        t += window_ms
    return counts


@pytest.mark.parametrize("hz", [50, 30])
def test_sixty_game_frames_a_second_on_a_slow_display(driver, url, art, test_out_dir, made, hz, kind):
    needs_init_script(kind)
    g = page_at(driver, url, art, test_out_dir, hz, made)
    # Play for a while, Space held so the runner jumps again and again; after
    # contact, restart.
    g.eval("window.leapwickPresents = []")
    g.keydown("space")
    try:
        begun = time.monotonic()
        while time.monotonic() - begun < 9:
            time.sleep(0.5)
            if g.eval("(() => { const p = window.leapwickPresents; return p.length > 0 && p[p.length - 1][1]; })()"):
                g.keyup("space")
                g.click_restart()
                g.keydown("space")
    finally:
        g.keyup("space")
    presents = g.eval("window.leapwickPresents")
    counts = play_windows(presents)
    print(f"{hz} Hz: game frames in each second of play: {counts}")
    assert counts, f"no whole two seconds of play among {len(presents)} frames"
    assert all(57 <= c <= 63 for c in counts), \
        f"{hz} Hz animation frames: {counts} game frames in the seconds of play, not 57 to 63"


def test_the_game_over_screen_settles_without_a_long_task(driver, url, art, test_out_dir, made, kind):
    if kind != "chromium":
        pytest.skip("only Chromium reports long tasks (PerformanceObserver 'longtask')")
    g = page_at(driver, url, art, test_out_dir, 60, made)
    g.eval("window.leapwickLongTasks = []")
    play_from = g.eval("performance.now()")
    g.wait_game_over()
    # Settled: no frame put on the canvas for half a second.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        idle = g.eval("performance.now() - window.leapwickPresents[window.leapwickPresents.length - 1][0]")
        if idle > 500:
            break
        time.sleep(0.2)
    presents = g.eval("window.leapwickPresents")
    tasks = g.eval("window.leapwickLongTasks")
    first_over = next(t for t, over in presents if over)
    last = presents[-1][0]
    during = [(round(s), round(d)) for s, d in tasks if s + d >= first_over - 20 and s <= last + 20]
    in_play = [round(d) for s, d in tasks if play_from <= s and s + d < first_over - 20]
    passes = sum(1 for t, over in presents if over)
    print(f"the game-over screen: {passes} frames with the overlay over {last - first_over:.0f} ms; "
          f"long tasks then: {during}; in play before: {in_play}")
    # A task is the page's own when it is long beyond what the machine's load
    # makes of play's short tasks (a frame of play takes a few milliseconds):
    # on a quiet machine none is over 50 ms.
    allowed = max([50] + [2 * d for d in in_play])
    assert all(d <= allowed for _, d in during), \
        f"tasks longer than {allowed} ms while the game-over screen settled: {during} (start, ms)"


# Every frame put on the canvas, noted with whether it shows the error
# screen's red text.
ERROR_SCREEN = """
  window.leapwickPresents = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...a) {
    const d = image.data, w = image.width;
    let red = false;
    for (let y = 522; y < 585 && !red; y += 1)
      for (let x = 200; x < 700; x++) {
        const i = 4 * (y * w + x);
        if (d[i] === 175 && d[i + 1] === 0 && d[i + 2] === 0) { red = true; break; }
      }
    window.leapwickPresents.push([performance.now(), red]);
    return put.call(this, image, ...a);
  };
"""


def test_the_error_screen_is_held_three_seconds(driver, url, art, test_out_dir, kind):
    """From the frame that shows the error screen to the next frame, by the page's own clock."""
    needs_init_script(kind)
    script = driver.call("init_script", js=ERROR_SCREEN)["id"]
    try:
        g = browser.PageGame(driver, url, art, test_out_dir)
        g.start()
        g.wait_setup()
    finally:
        driver.call("remove_init_script", id=script)
    held = []
    for attempt in range(3):
        g.activate_box()
        g.type("x1")
        g.key("Return")
        g.wait_for("the error screen", screens.error_problem)
        g.wait_setup("the setup screen after the error pause", timeout=10)
        presents = g.eval("window.leapwickPresents")
        shown = next(i for i, (_, red) in enumerate(presents) if red)
        after = next(i for i in range(shown, len(presents)) if not presents[i][1])
        held.append((presents[after][0] - presents[shown][0]) / 1000)
        g.eval("window.leapwickPresents = []")
    print(f"{kind}: the error screen held {', '.join(f'{h:.3f}' for h in held)} s")
    # Never cut short; on a loaded machine a timer may fire late now and then.
    assert all(h >= 2.95 for h in held) and sorted(held)[1] <= 3.1, \
        f"the error screen held {held} s in {kind}, not 3.0 s"
