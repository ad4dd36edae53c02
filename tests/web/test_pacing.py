"""The game's speed whatever the display: 60 game frames a second when the
browser's animation frames come at 50 Hz, at 30 Hz (a browser saving power)
or at 120 Hz, never more; the game-over screen's settling leaves the browser
its turn (no task of the page longer than 50 ms); the error screen held its
3 seconds, never cut short. The page's own clock stamps each frame (pace.py);
screens are looked at only after the time measured."""
from __future__ import annotations

import tempfile
import time

from pathlib import Path

import pytest

import browser
from limits import needs_init_script
import pace
import pictures
import screens
import session

@pytest.fixture(scope="module")
def made(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="pacing-pictures-", dir=scratch)) / "pictures")


LONG_TASKS = """
  window.leapwickLongTasks = [];
  if (window.PerformanceObserver && (PerformanceObserver.supportedEntryTypes || []).includes('longtask'))
    new PerformanceObserver((list) => list.getEntries().forEach(
      (e) => window.leapwickLongTasks.push([e.startTime, e.duration]))).observe({ type: 'longtask' });
"""

# Eight seconds of play by the page's clock, on the game's schedules (pace.py).
# A late timer costs nothing there, and a stall beyond what the game makes up
# for only ends a schedule; on each, the frames that came on time come 1/60 s
# apart, no sooner (but by the quarter frame an animation frame may come
# early). The bounds leave the machine's jitter room; a frame wait 8 % long
# (55.6 a second) or 5 % short (63.2) is outside.
SPAN_S = 8
SLOWEST, FASTEST = 57.0, 61.5


@pytest.mark.parametrize("hz", [50, 30, 120])
def test_sixty_game_frames_a_second_whatever_the_display(driver, url, art, test_out_dir, made, hz, kind):
    needs_init_script(kind)
    # A runner small enough to pass under the obstacle: no game over in the span.
    g = pace.play(driver, url, art, test_out_dir, made.runner, pace.UNDER_THE_OBSTACLE,
                  pace.UNDER_THE_OBSTACLE_SIZE, pace.display(hz))
    times = pace.span_of_play(g, SPAN_S)
    rate = pace.frames_a_second(times)
    print(f"{hz} Hz: {len(times)} game frames in {(times[-1] - times[0]) / 1000:.2f} s, {rate:.2f} a second "
          f"on the game's schedules (over {pace.paced(times)[1] / 1000:.2f} s of frames on time); "
          f"it began again at {pace.restarts(times)} ms, "
          f"the longest interval {max(pace.intervals(times)):.0f} ms")
    assert SLOWEST <= rate <= FASTEST, \
        f"{hz} Hz animation frames: {rate:.2f} game frames a second over {SPAN_S} s of play, not 60"


def first_of_a_burst(times: list[float], run: int = 10, within_ms: float = 8) -> int:
    """The index of the first frame of the first `run` frames that came back to
    back: the game-over screen's passes (a frame of play waits for its time,
    and at most three late ones are made up for in a row)."""
    gaps = pace.intervals(times)
    return next(i for i in range(len(gaps) - run + 1) if all(d < within_ms for d in gaps[i:i + run]))


def test_the_game_over_screen_settles_without_a_long_task(driver, url, art, test_out_dir, made, kind):
    if kind != "chromium":
        pytest.skip("only Chromium reports long tasks (PerformanceObserver 'longtask')")
    g = pace.play(driver, url, art, test_out_dir, made.runner, "0.5", (20, 30), pace.display(60) + LONG_TASKS)
    g.eval("window.leapwickLongTasks = []")
    play_from = g.eval("performance.now()")
    g.wait_game_over()
    # Settled: no frame put on the canvas for half a second.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        idle = g.eval("performance.now() - window.leapwickStamps[window.leapwickStamps.length - 1]")
        if idle > 500:
            break
        time.sleep(0.2)
    times = pace.stamps(g)
    tasks = g.eval("window.leapwickLongTasks")
    over_at = first_of_a_burst(times)
    first_over, last = times[over_at], times[-1]
    during = [(round(s), round(d)) for s, d in tasks if s + d >= first_over - 20 and s <= last + 20]
    in_play = [round(d) for s, d in tasks if play_from <= s and s + d < first_over - 20]
    print(f"the game-over screen: {len(times) - over_at} frames with the overlay over {last - first_over:.0f} ms; "
          f"long tasks then: {during}; in play before: {in_play}")
    # A task is the page's own when it is long beyond what the machine's load
    # makes of play's short tasks (a frame of play takes a few milliseconds):
    # on a quiet machine none is over 50 ms.
    allowed = max([50] + [2 * d for d in in_play])
    assert all(d <= allowed for _, d in during), \
        f"tasks longer than {allowed} ms while the game-over screen settled: {during} (start, ms)"


# The error screen's hold: the frame that shows it stays on the canvas until
# the next frame. By the page's own clock it is never under 3 s; a loaded
# machine makes the timer that ends it late by tens of milliseconds, not by the
# 0.75 s that a hold of 3.75 s, or a wrong one of 4 s, would take.
HELD_AT_LEAST, HELD_UNDER = 3.0, 3.75


def test_the_error_screen_is_held_three_seconds(driver, url, art, test_out_dir, kind):
    """From the frame that shows the error screen to the next frame. The
    stamps are set after the page has started (no script before the page's
    own is needed), and no screenshot is taken while the hold runs: one shows
    the error screen as it begins, the next the setup screen after it."""
    g = browser.PageGame(driver, url, art, test_out_dir)
    g.start()
    g.wait_setup()
    g.eval(pace.STAMPS)
    held = []
    for attempt in range(3):
        g.activate_box()
        g.type("x1")
        pace.clear(g)
        g.key("Return")
        g.wait_for("the error screen", screens.error_problem)
        seen = len(pace.stamps(g))
        # The hold is over when a frame came a second or more after the one before.
        ended = session.wait_until(
            "the frame after the error screen",
            lambda: g.eval("(s => s.some((t, i) => i > 0 && t - s[i - 1] >= 1000))(window.leapwickStamps)"),
            timeout=15, step=0.25)
        assert ended
        g.wait_setup("the setup screen after the error pause", timeout=10)
        times = pace.stamps(g)
        gaps = pace.intervals(times)
        longest = max(range(len(gaps)), key=gaps.__getitem__)
        assert longest < seen <= longest + 1, \
            f"the longest pause ({gaps[longest]:.0f} ms) was not the error screen's (frame {seen} of {len(times)})"
        held.append(gaps[longest] / 1000)
    print(f"{kind}: the error screen held {', '.join(f'{h:.3f}' for h in held)} s")
    assert all(HELD_AT_LEAST <= h < HELD_UNDER for h in held), \
        f"the error screen held {held} s in {kind}, not 3.0 s"
