"""The page's clock as the lane and the benchmarks read it, with instruments
that take nothing from the page while it runs.

Stamps: the page calls `window.leapwickPresented` (pacing.js) each time a frame
reaches the canvas; the instrument set here pushes performance.now() and does
nothing else, so it works however the frame reached the canvas. What the
frames showed is looked at afterwards, on a screenshot.

A display: the browser's animation frames every 1/hz s on one grid, every
callback asked for before a frame run together at it, as a display of that
rate gives them."""
from __future__ import annotations

from pathlib import Path

import browser
import pictures
import screens
import session

STAMPS = """
  window.leapwickStamps = [];
  window.leapwickPresented = () => {
    if (window.leapwickStamps.length < 200000) window.leapwickStamps.push(performance.now());
  };
"""

DISPLAY = """
  (() => {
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
  })();
"""


def display(hz: float) -> str:
    return DISPLAY % {"hz": hz}


def stamps(g) -> list[float]:
    return g.eval("window.leapwickStamps || []")


def clear(g) -> None:
    g.eval("window.leapwickStamps = []")


def open_page(driver, url: str, art: Path, out: Path, init_js: str = "") -> browser.PageGame:
    """The page opened at its setup screen, init_js (the stamps always) run
    before its own scripts."""
    script = driver.call("init_script", js=STAMPS + init_js)["id"]
    try:
        g = browser.PageGame(driver, url, art, out)
        g.start()
        g.wait_setup()
    finally:
        driver.call("remove_init_script", id=script)
    return g


def start_play(g, runner: Path, factor: str, size: tuple) -> None:
    """From the setup screen: the runner picked, play begun at that factor."""
    g.pick(runner)
    g.wait_setup(extra=lambda img: screens.preview_problem(img, g.art, pictures.MAGENTA))
    g.enter_factor(factor)
    g.wait_play(pictures.MAGENTA, size)


def play(driver, url: str, art: Path, out: Path, runner: Path, factor: str, size: tuple,
         init_js: str = "") -> browser.PageGame:
    g = open_page(driver, url, art, out, init_js)
    start_play(g, runner, factor, size)
    return g


# The runner at this factor of the 40 x 60 test picture is 6 x 9 pixels: on the
# ground its rectangle (rows 581 to 589) stays below the obstacle's (which
# ends above row 580), so with no jump key held play goes on without end.
UNDER_THE_OBSTACLE = "0.15"
UNDER_THE_OBSTACLE_SIZE = (6, 9)


# The game's frames are due every 1/60 s on one schedule, and a frame late by
# less than six frames' time (100 ms) is made up for at once, the frames it
# owes following it back to back (sdl_platform.cpp); later than that, the
# game drops what it owes and its schedule begins again from that frame. The
# stamps are followed on the same schedule: its start is put as early as any
# frame on it allows (the page may draw a frame up to a quarter frame before
# it is due, never more), and a frame six frames' time or more behind it that
# no frame follows at once begins a new one. Play is counted on each schedule,
# from its first frame to the last that came within a frame's time of its due
# time: what the machine's load took beyond what the game makes up for (the
# late frames before a restart, the stall itself) was the machine's, not the
# page's.
FRAME_MS = 1000 / 60
RESTART_MS = 6 * FRAME_MS


def schedules(times: list[float]) -> list[list[float]]:
    """The stamps cut where the game's schedule began again."""
    out: list[list[float]] = []
    start = 0.0
    for i, t in enumerate(times):
        k = len(out[-1]) if out else 0
        behind = out and t - (start + k * FRAME_MS) >= RESTART_MS
        made_up_after = i + 1 < len(times) and times[i + 1] - t < FRAME_MS / 2
        if not out or (behind and not made_up_after):
            out.append([t])
            start = t
        else:
            out[-1].append(t)
            start = min(start, t - k * FRAME_MS)
    return out


def restarts(times: list[float]) -> list[float]:
    """When (ms into the stamps) the game's schedule began again."""
    return [round(run[0] - times[0]) for run in schedules(times)[1:]]


def on_time(run: list[float]) -> list[float]:
    """A schedule's frames up to the last that came within a frame's time of
    its due time: the late ones after it (the game behind, a stall on the way)
    are the machine's."""
    start = min(t - k * FRAME_MS for k, t in enumerate(run))
    last = max(k for k, t in enumerate(run) if t - (start + k * FRAME_MS) < FRAME_MS)
    return run[:last + 1]


def paced(times: list[float]) -> tuple[int, float]:
    """Frame intervals and milliseconds of play, on the game's schedules."""
    rs = [r for r in (on_time(run) for run in schedules(times)) if len(r) > 1]
    return sum(len(r) - 1 for r in rs), sum(r[-1] - r[0] for r in rs)


def span_of_play(g, seconds: float, timeout: float = 60) -> list[float]:
    """The stamps of `seconds` of play by the page's clock, from now. Only the
    stamps are asked for meanwhile; the screen is looked at once, after:
    still play, no game over in between."""
    clear(g)
    session.wait_until(
        f"{seconds} s of frames stamped by the page",
        lambda: g.eval(f"(s => s.length > 1 && s[s.length - 1] - s[0] >= {seconds * 1000})(window.leapwickStamps)"),
        timeout=timeout, step=0.5)
    times = stamps(g)
    img = g.shot()
    assert screens.game_over_problem(img, g.art) is not None and screens.play_problem(img) is None, \
        "the span was not all play: the screen after it is not play"
    return times


def frames_a_second(times: list[float]) -> float:
    """Game frames a second in play, between restarts of the schedule."""
    frames, ms = paced(times)
    return frames * 1000.0 / ms


def intervals(times: list[float]) -> list[float]:
    return [b - a for a, b in zip(times, times[1:])]
