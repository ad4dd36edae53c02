#!/usr/bin/python3
"""Leapwick's page in headless Chromium, for the browser as a whole.

CPU is that of every process of the browser (the browser, its renderer, GPU
and utility processes), from /proc/PID/stat (utime + stime), summed over the
process tree below the driver. Frames are counted in the page: each frame the
game shows is stamped by the page's own present hook (tests/web/pace.py), each
frame of the floor is one animation frame.

Figures (our goals in brackets):
  play CPU per frame       the page in play against the floor page
                           (bench/web/floor.html: the same frame, two
                           scrolling layers, an obstacle, a runner and two
                           labels, drawn with a plain 2D canvas from
                           JavaScript), in windows spent wholly in play  [<= 1.0x]
  waiting setup screen     % of a core over 10 s, no input               [<= 1 %]
                           (beside a blank page's, the browser idling)
  settled game-over        % of a core over 10 s, no input               [<= 1 %]
  pacing                   game frames a second and the p99 interval     [60, <= 20 ms]
  first frame              from navigation start to the first present   [<= 1 s]
  bytes                    every file of the page, gzipped (-9)          [<= 1.5 MB]

Usage: web_cpu.py SITE_DIR [--seconds S] [--display-hz HZ] [--json FILE]
(--display-hz: the page's animation frames made to come at HZ, as a display
of that rate gives them, for the pacing figures on it)
(after scripts/build-web, and `npm ci` in tests/web for the driver)
"""
from __future__ import annotations

import argparse
import contextlib
import gzip
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "desktop"))
sys.path.insert(0, str(ROOT / "tests" / "web"))

import browser  # noqa: E402
import pace  # noqa: E402
import pictures  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
FONT = "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf"

def log(*a):
    print("  ..", *a, file=sys.stderr, flush=True)


def tree(pid: int) -> list[int]:
    """pid and every process below it."""
    kids: dict[int, list[int]] = {}
    for d in Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                ppid = int((d / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            kids.setdefault(ppid, []).append(int(d.name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def cpu_seconds(pids: list[int]) -> float:
    total = 0
    for p in pids:
        try:
            f = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(f[11]) + int(f[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / CLK_TCK


class Browser:
    def __init__(self, scratch: Path, name: str):
        self.d = browser.Driver("chromium", "/usr/bin/chromium", scratch / f"profile-{name}", scratch / f"{name}.log")

    def pids(self) -> list[int]:
        # The browser's processes, not the driver's own Node.
        return [p for p in tree(self.d.proc.pid) if p != self.d.proc.pid]

    def cpu(self) -> float:
        return cpu_seconds(self.pids())

    def presents(self) -> list[float]:
        return self.d.call("eval", js="window.leapwickStamps || []")["value"]

    def close(self):
        self.d.close()


def serve(folder: Path) -> tuple[subprocess.Popen, str]:
    server = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    port = re.search(r"port (\d+)", server.stdout.readline().decode()).group(1)
    return server, f"http://127.0.0.1:{port}/"


@contextlib.contextmanager
def served(*folders: Path):
    """Each folder served over HTTP on a port of its own, for as long as the block runs: their URLs."""
    servers = []
    try:
        for f in folders:
            servers.append(serve(f))
        yield [url for _, url in servers]
    finally:
        for server, _ in servers:
            session.kill_group(server)


def report(results: dict, json_path: Optional[Path]) -> None:
    text = json.dumps(results, indent=2)
    print(text)
    if json_path:
        json_path.write_text(text + "\n")


def open_game(b: "Browser", url: str, scratch: Path, display_hz: Optional[float] = None) -> browser.PageGame:
    """The game's page at its setup screen, every frame stamped from its first;
    with display_hz, its animation frames at that rate (pace.display)."""
    return pace.open_page(b.d, url, ROOT / "imgs", scratch / "game", pace.display(display_hz) if display_hz else "")


def start_play(g: browser.PageGame, scratch: Path) -> None:
    """A 40 x 60 runner picked and play begun at 0.5."""
    runner = scratch / "runner.png"
    pictures.solid(pictures.MAGENTA, (40, 60)).save(runner)
    pace.start_play(g, runner, "0.5", (20, 30))


def intervals_of(times: list[float]) -> list[float]:
    return [b - a for a, b in zip(times, times[1:])]


def p99(xs: list[float]) -> float:
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(0.99 * (len(xs) - 1))))]


def play_windows(b: Browser, seconds: float, on_gap=None, window: float = 1.0) -> list[tuple[float, int, list]]:
    """(cpu seconds, frames, intervals) of each window spent wholly in play: a
    window's frames must come without a gap longer than 100 ms."""
    out = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t0 = b.presents()
        c0 = b.cpu()
        time.sleep(window)
        c1 = b.cpu()
        t1 = b.presents()
        new = t1[len(t0):]
        iv = intervals_of(t1[max(0, len(t0) - 1):])
        # The game-over screen draws its passes back to back: a window with
        # such a burst, or a pause, is not play.
        if len(new) >= 0.8 * 60 * window and iv and max(iv) < 100 and min(iv) > 4:
            out.append((c1 - c0, len(new), iv))
        elif on_gap:
            on_gap()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("site", type=Path)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--display-hz", type=float)
    ap.add_argument("--json", type=Path)
    args = ap.parse_args()
    site = args.site.resolve()
    scratch = Path(tempfile.mkdtemp(prefix="leapwick-webbench-"))
    results: dict = {}

    def waiting(b: Browser, key: str, what: str) -> None:
        """The CPU of a screen that waits, over 10 s after 3 s to settle, and its presents."""
        time.sleep(3)
        n0, c0 = len(b.presents()), b.cpu()
        time.sleep(10)
        results[f"{key}_core_percent"] = 100 * (b.cpu() - c0) / 10
        results[f"{key}_presents"] = len(b.presents()) - n0
        log(f"{what}: {results[f'{key}_core_percent']:.2f} % of a core, {results[f'{key}_presents']} presents in 10 s")
    try:
        # Bytes: what a server that compresses would send.
        files = sorted(p for p in site.rglob("*") if p.is_file())
        results["bytes_raw"] = sum(p.stat().st_size for p in files)
        results["bytes_gzip"] = sum(len(gzip.compress(p.read_bytes(), 9)) for p in files)
        results["bytes_by_file"] = {str(p.relative_to(site)): [p.stat().st_size, len(gzip.compress(p.read_bytes(), 9))]
                                    for p in files}
        log(f"the page: {results['bytes_raw'] / 1e6:.2f} MB, {results['bytes_gzip'] / 1e6:.2f} MB gzipped")

        # The floor's folder: its page, the game's pictures and the face.
        floor_dir = scratch / "floor"
        floor_dir.mkdir()
        shutil.copy(ROOT / "bench" / "web" / "floor.html", floor_dir / "index.html")
        shutil.copytree(ROOT / "imgs", floor_dir / "imgs")
        shutil.copy(FONT, floor_dir / "freesansbold.ttf")
        with served(site, floor_dir) as (game_url, floor_url):
            # --- an idle browser: a blank page, for what the waits are compared with ---
            b = Browser(scratch, "blank")
            time.sleep(3)
            c0 = b.cpu()
            time.sleep(10)
            results["blank_page_core_percent"] = 100 * (b.cpu() - c0) / 10
            b.close()
            log(f"a blank page: {results['blank_page_core_percent']:.2f} % of a core")

            # --- the floor ---
            b = Browser(scratch, "floor")
            b.d.call("open", url=floor_url, timeout=60)
            time.sleep(2)
            c0, f0 = b.cpu(), b.d.call("eval", js="window.floorFrames")["value"]
            time.sleep(args.seconds)
            c1, f1 = b.cpu(), b.d.call("eval", js="window.floorFrames")["value"]
            b.close()
            results["floor_ms_per_frame"] = 1000 * (c1 - c0) / max(1, f1 - f0)
            results["floor_fps"] = (f1 - f0) / args.seconds
            log(f"floor: {results['floor_ms_per_frame']:.2f} ms of CPU per frame at {results['floor_fps']:.1f} fps")

            # --- the page ---
            b = Browser(scratch, "game")
            g = open_game(b, game_url, scratch, args.display_hz)
            results["display_hz"] = args.display_hz
            first = b.presents()[0]
            results["first_frame_ms"] = first
            log(f"first frame {first:.0f} ms after navigation start")

            waiting(b, "setup", "waiting setup screen")

            start_play(g, scratch)

            # Game over, settled: the overlay stops presenting once it has thickened.
            g.wait_game_over(timeout=30)
            waiting(b, "game_over", "settled game-over screen")

            # Play, Space held so the runner jumps again and again; after contact,
            # restart is clicked, and windows with the game-over screen in them do not count.
            def restart():
                img = g.shot()
                if screens.game_over_problem(img, g.art) is None:
                    g.click(*g.art.restart_centre)
            g.click(*g.art.restart_centre)
            g.keydown("space")
            try:
                windows = play_windows(b, args.seconds, on_gap=restart)
            finally:
                g.keyup("space")
            b.close()
            if not windows:
                raise SystemExit("no window of play without contact was seen")
            cpu = sum(w[0] for w in windows)
            frames = sum(w[1] for w in windows)
            iv = [x for w in windows for x in w[2]]
            results["play_ms_per_frame"] = 1000 * cpu / frames
            results["play_fps"] = 1000 / statistics.mean(iv)
            results["play_p99_interval_ms"] = p99(iv)
            results["play_windows"] = len(windows)
            results["ratio_to_floor"] = results["play_ms_per_frame"] / results["floor_ms_per_frame"]
            log(f"play: {results['play_ms_per_frame']:.2f} ms of CPU per frame over {len(windows)} s in play, "
                f"{results['ratio_to_floor']:.2f}x the floor; {results['play_fps']:.1f} fps, "
                f"p99 interval {results['play_p99_interval_ms']:.1f} ms")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    report(results, args.json)


if __name__ == "__main__":
    main()
