#!/usr/bin/python3
"""Leapwick's page on a low-end phone: Chromium with its CPU throttled 4x
(the DevTools protocol's Emulation.setCPUThrottlingRate, the slowdown
Chromium's own tools offer for "a mid-tier mobile") and a phone's screen (a
landscape 844 x 390 viewport at a device pixel ratio of 3, touch, a phone's
user agent), in play with Space held.

Figures (our goals in brackets):
  play fps               game frames a second, over windows spent wholly in play  [60]
  play p99 interval      the 99th percentile of the intervals between them         [<= 20 ms]

The setup (a pick, a factor) is done at the desktop size unthrottled; the
phone's screen and the throttling then last for the rest of the run, from
the first frames of play on. A
window of play is one second in which the game did not end: each is checked
on the canvas's own pixels after it, and after a game over the restart
button is pressed at its place on the canvas as the page lays it out.

Usage: web_phone.py SITE_DIR [--seconds S] [--rate R] [--json FILE]
(after scripts/build-web, and `npm ci` in tests/web for the driver)
"""
from __future__ import annotations

import argparse
import base64
import io
import json
import shutil
import statistics
import tempfile
import time
from pathlib import Path

from PIL import Image

import web_cpu
from web_cpu import Browser, log, p99, report, served

import screens  # noqa: E402
import session  # noqa: E402

PHONE = {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True,
         "screenOrientation": {"type": "landscapeSecondary", "angle": 90}}
PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 13; Pixel 5) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Mobile Safari/537.36")

CANVAS = """(() => {
  const c = document.getElementById('canvas');
  const r = c.getBoundingClientRect();
  return [c.toDataURL('image/png'), r.x, r.y, r.width, r.height];
})()"""


def canvas(b: Browser):
    data, x, y, w, h = b.d.call("eval", js=CANVAS)["value"]
    return Image.open(io.BytesIO(base64.b64decode(data.split(",", 1)[1]))).convert("RGB"), (x, y, w, h)


def over_probes(art_dir: Path, n: int = 24) -> list:
    """Opaque pixels of the game-over picture where the game lays it: (x, y, r, g, b)."""
    with Image.open(art_dir / "over.png") as im:
        rgba = im.convert("RGBA")
    left, top = screens.OVER_AT
    opaque = [(x, y) for y in range(rgba.height) for x in range(rgba.width) if rgba.getpixel((x, y))[3] == 255]
    step = max(1, len(opaque) // n)
    return [(left + x, top + y) + tuple(rgba.getpixel((x, y))[:3]) for x, y in opaque[::step][:n]]


def game_over(b: Browser, probes: list):
    """Whether the game-over picture is on the canvas (a few of its pixels read
    in the page: cheap beside a screenshot, which would weigh on the
    throttled page), and where the canvas is."""
    got = b.d.call("eval", js=f"""(() => {{
      const c = document.getElementById('canvas'), ctx = c.getContext('2d'), r = c.getBoundingClientRect();
      const same = {json.dumps(probes)}.filter(([x, y, ...rgb]) => {{
        const d = ctx.getImageData(x, y, 1, 1).data;
        return rgb.every((v, i) => Math.abs(d[i] - v) <= 2);
      }}).length;
      return [same, r.x, r.y, r.width, r.height];
    }})()""")["value"]
    return got[0] >= 0.9 * len(probes), tuple(got[1:])


def press_restart(b: Browser, art, rect) -> None:
    """The restart button pressed with the mouse where the page shows it, at whatever size."""
    x, y, w, h = rect
    bx, by = art.restart_centre
    at = {"x": x + bx * w / 900, "y": y + by * h / 600, "button": "left", "clickCount": 1}
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        b.d.call("cdp", method="Input.dispatchMouseEvent", params=dict(at, type=kind))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("site", type=Path)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--rate", type=float, default=4)
    ap.add_argument("--json", type=Path)
    args = ap.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="leapwick-webphone-"))
    results: dict = {"cpu_throttling_rate": args.rate, "viewport": PHONE}
    b = None
    try:
        with served(args.site.resolve()) as (url,):
            b = Browser(scratch, "phone")
            g = web_cpu.open_game(b, url, scratch)
            web_cpu.start_play(g, scratch)

            # The phone from here on: its screen and its slower CPU.
            b.d.call("cdp", method="Emulation.setDeviceMetricsOverride", params=PHONE)
            b.d.call("cdp", method="Emulation.setTouchEmulationEnabled", params={"enabled": True, "maxTouchPoints": 5})
            b.d.call("cdp", method="Emulation.setUserAgentOverride", params={"userAgent": PHONE_AGENT})
            b.d.call("cdp", method="Emulation.setCPUThrottlingRate", params={"rate": args.rate})
            time.sleep(2)
            img, rect = canvas(b)
            results["canvas_on_screen"] = rect
            log(f"the canvas on the phone's screen at {rect}")
            probes = over_probes(web_cpu.ROOT / "imgs")
            g.keydown("space")
            windows, dropped = [], 0
            end = time.monotonic() + args.seconds
            try:
                while time.monotonic() < end:
                    t0 = b.presents()
                    time.sleep(1.0)
                    t1 = b.presents()
                    over, rect = game_over(b, probes)
                    if over:
                        dropped += 1
                        press_restart(b, g.art, rect)
                        session.wait_until("play again after restart", lambda: not game_over(b, probes)[0],
                                           timeout=30, step=0.2)
                        continue
                    # The window's own intervals: none spans the look between two windows.
                    iv = web_cpu.intervals_of(t1[len(t0):])
                    if iv:
                        windows.append(iv)
            finally:
                g.keyup("space")
            if not windows:
                raise SystemExit("no second of play without a game over was seen")
            iv = [x for w in windows for x in w]
            results["play_windows"] = len(windows)
            results["windows_with_a_game_over"] = dropped
            results["play_fps"] = 1000 / statistics.mean(iv)
            results["play_p99_interval_ms"] = p99(iv)
            results["play_max_interval_ms"] = max(iv)
            log(f"phone, CPU {args.rate:g}x slower: {results['play_fps']:.1f} game frames a second, p99 interval "
                f"{results['play_p99_interval_ms']:.1f} ms (max {results['play_max_interval_ms']:.1f}) over "
                f"{len(windows)} s of play")
    finally:
        if b is not None:
            b.close()
        shutil.rmtree(scratch, ignore_errors=True)
    report(results, args.json)


if __name__ == "__main__":
    main()
