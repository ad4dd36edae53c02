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


# The game's frames are due every 1/60 s on one schedule, and one late by up to
# six frames is made up for at once (sdl_platform.cpp); a frame that comes
# seven frames' time or more after the one before was kept late past that, and
# the schedule began again from it. Play is counted between such restarts:
# what the machine's load took there was the machine's, not the page's.
RESTART_MS = 7 * 1000 / 60


def runs(times: list[float]) -> list[list[float]]:
    """The stamps cut at every restart of the game's schedule."""
    out = [times[:1]]
    for a, b in zip(times, times[1:]):
        if b - a >= RESTART_MS:
            out.append([])
        out[-1].append(b)
    return [r for r in out if len(r) > 1]


def paced(times: list[float]) -> tuple[int, float]:
    """Frame intervals and milliseconds of play between restarts."""
    rs = runs(times)
    return sum(len(r) - 1 for r in rs), sum(r[-1] - r[0] for r in rs)


def span_of_play(g, seconds: float, timeout: float = 60) -> list[float]:
    """The stamps of play from now until `seconds` of it have gone by the
    page's clock between restarts of its schedule. Only the stamps are asked
    for meanwhile; the screen is looked at once, after: still play, no game
    over in between."""
    clear(g)
    session.wait_until(
        f"{seconds} s of frames stamped by the page between restarts of its schedule",
        lambda: paced(stamps(g))[1] >= seconds * 1000, timeout=timeout, step=0.5)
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
