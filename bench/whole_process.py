#!/usr/bin/python3
"""Whole-process figures for Leapwick under Xvfb, each beside the floor.

The game (<build>/leapwick, run from <build> so it finds imgs/) is driven the
way a player would drive it: the image-choice button, the GTK file dialog (shown
by the leapwick-gtk-helper child process), the scale factor, then Space held.
The floor is bench/floor_window.cpp: the same 900 x 600 window with the same
presentation hint, filled and presented 60 times a second and nothing else.

Figures:
  play CPU per frame     game and floor sampled over the same time windows, only
                         windows the game spent wholly in play; CPU from
                         /proc/PID/stat (utime + stime), frames counted from the
                         window's damage events (one per present)
  idle setup screen      the game's CPU over 10 s on the setup screen, no input
  RSS                    VmRSS (steady, median of samples) and VmHWM (peak) from
                         /proc/PID/status: on the setup screen before any pick, in
                         play after the first pick, in play after a second pick
  exec to mapped         from just before the fork to the window's MapNotify, median
  game over              presents per second (damage events) and CPU over the 3 s
                         after contact: the overlay thickening, then at rest
                         (bench/at_rest.py measures the rest alone)

Usage: whole_process.py BUILD_DIR [--play-seconds S] [--startup-runs N] [--json FILE]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageDraw

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "desktop"))

import player  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


class Failure(Exception):
    pass


def log(*a):
    print("  ..", *a, file=sys.stderr, flush=True)


# --- processes we started -------------------------------------------------

class Procs:
    """Every process this script starts, ended on every exit path, by its own id."""

    def __init__(self):
        self.items = []  # (name, Popen)
        self.pids = []   # processes started on our behalf by the probe (the game, its helper)

    def start(self, name, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.items.append((name, p))
        return p

    def stop(self, p, sig=signal.SIGTERM, timeout=5):
        if p.poll() is None:
            try:
                p.send_signal(sig)
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def stop_all(self):
        for pid in reversed(self.pids):
            kill_pid(pid)
        for _, p in reversed(self.items):
            try:
                self.stop(p, timeout=3)
            except Exception:
                pass


def kill_pid(pid, sig=signal.SIGTERM):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


# --- the probe ----------------------------------------------------------------

def launch(procs, x, probe, log_file, name, args, cwd):
    """Start args through the probe; returns (probe Popen, pid, ms to mapped, window id)."""
    p = procs.start(name, [probe, "launch", *args], cwd=cwd, env=x.env,
                    stdout=subprocess.PIPE, stderr=log_file, text=True)
    first = p.stdout.readline().split()
    if len(first) != 2 or first[0] != "pid":
        raise Failure(f"{name}: the probe could not start it")
    pid = int(first[1])
    procs.pids.append(pid)
    line = p.stdout.readline().split()
    if len(line) != 3 or line[0] != "mapped":
        raise Failure(f"{name}: no window was mapped ({' '.join(line)})")
    return p, pid, float(line[1]), int(line[2], 16)


class Watch:
    """Damage events (presents) of one window, through the probe."""

    def __init__(self, procs, env, probe, window):
        self.p = procs.start("watch", [probe, "watch", hex(window)], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.p.stdout.readline().strip() != "ready":
            raise Failure("the probe cannot watch the window")

    def ask(self, cmd):
        self.p.stdin.write(cmd + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def count(self):
        return int(self.ask("count"))


def write_runner_png(path, size=100):
    """A disc with transparent corners."""
    img = Image.new("RGBA", (size, size), (200, 60, 160, 0))
    r = size * 0.48
    ImageDraw.Draw(img).ellipse((size / 2 - r, size / 2 - r, size / 2 + r, size / 2 + r), fill=(200, 60, 160, 255))
    img.save(path)


# --- playing and measuring ------------------------------------------------------

def game_over_shown(game):
    return screens.game_over_problem(game.shot(), game.art) is None


def sample(pids, watches):
    t = time.monotonic()
    return t, {k: cpu_ticks(p) for k, p in pids.items()}, {k: w.count() for k, w in watches.items()}


def pick_picture(game, png):
    """Image-choice button, the helper's GTK dialog, the path, Return; then the
    factor 1. Returns the helper's peak RSS (kB) while its dialog was up."""
    peak = [0]

    def note_helper():
        helper = game.helper()
        if helper:
            peak[0] = max(peak[0], status_kb(helper, "VmHWM"))
    game.pick(png, while_open=note_helper)
    game.wait_setup("the preview of the picked picture", extra=lambda img: (
        None if screens.mean_difference(screens.preview(img), game.art.placeholder_ref) > 20
        else "the preview is still the placeholder"))
    game.enter_factor("1")
    game.wait_for("play", screens.play_problem)
    return peak[0]


def measure_game_over(game_pid, watch, xvfb_pid, seconds=3.0):
    t0, c0, n0, s0 = time.monotonic(), cpu_ticks(game_pid), watch.count(), cpu_ticks(xvfb_pid)
    time.sleep(seconds)
    t1, c1, n1, s1 = time.monotonic(), cpu_ticks(game_pid), watch.count(), cpu_ticks(xvfb_pid)
    dt = t1 - t0
    return {"passes_per_s": (n1 - n0) / dt, "cpu_core": (c1 - c0) / CLK_TCK / dt,
            "xserver_cpu_core": (s1 - s0) / CLK_TCK / dt, "seconds": dt}


def run(args):
    build = os.path.abspath(args.build)
    game_program = os.path.join(build, "leapwick")
    floor = os.path.join(build, "bench", "leapwick_floor")
    probe = os.path.join(build, "bench", "leapwick_xprobe")
    for f in (game_program, floor, probe, os.path.join(build, "leapwick-gtk-helper"), os.path.join(build, "imgs")):
        if not os.path.exists(f):
            raise Failure(f"missing {f}: build first")

    procs = Procs()
    tmp = Path(tempfile.mkdtemp(prefix="leapwick-bench-"))
    results = {"date": time.strftime("%Y-%m-%d")}
    player.evidence_dir = tmp / "evidence"
    # Xvfb, wide enough for the game and the floor side by side, and no window
    # manager: nothing else on the display takes CPU or reparents the windows.
    x = session.XvfbSession(tmp / "desktop", size=(2000, 1300), window_manager=False)
    log_path = tmp / "programs.log"
    try:
        x.start()
        x.env["SDL_VIDEODRIVER"] = "x11"
        png = tmp / "runner.png"
        write_runner_png(png, 40)
        # What the programs say (GTK's warnings among it) goes to a log, shown when something fails.
        log_file = open(log_path, "w")
        log(f"Xvfb on {x.display}")

        # 1. Exec to mapped: one warm-up each, then alternate.
        times = {"game": [], "floor": []}
        for i in range(args.startup_runs + 1):
            for name, cmd in (("game", [game_program]), ("floor", [floor])):
                p, pid, ms, _ = launch(procs, x, probe, log_file, name, cmd, cwd=build)
                time.sleep(0.3)
                kill_pid(pid)
                p.wait(10)
                if i > 0:
                    times[name].append(ms)
        results["mapped_ms"] = {k: statistics.median(v) for k, v in times.items()}
        results["mapped_ms_runs"] = times
        log("exec to mapped (ms):", times)

        # 2. The floor, beside the game's window, running throughout.
        fp, floor_pid, _, floor_win = launch(procs, x, probe, log_file, "floor", [floor], cwd=build)
        x.xdo("windowmove", floor_win, 1000, 0)
        floor_watch = Watch(procs, x.env, probe, floor_win)

        # 3. The game: its setup screen, idle.
        gp, game_pid, _, game_win = launch(procs, x, probe, log_file, "game", [game_program], cwd=build)
        x.xdo("windowmove", game_win, 0, 0)
        x.xdo("mousemove", 1500, 1200)  # the pointer off both windows
        game = player.Game(x, [], Path(build), tmp / "game").attach(game_pid, game_win)
        game_watch = Watch(procs, x.env, probe, game_win)
        time.sleep(2)
        t0, c0 = time.monotonic(), cpu_ticks(game_pid)
        time.sleep(args.idle_seconds)
        t1, c1 = time.monotonic(), cpu_ticks(game_pid)
        results["idle_setup_core"] = (c1 - c0) / CLK_TCK / (t1 - t0)
        results["idle_seconds"] = t1 - t0
        results["rss_setup_kb"] = {"steady": status_kb(game_pid, "VmRSS"), "peak": status_kb(game_pid, "VmHWM")}
        log("idle setup screen:", results["idle_setup_core"])

        # 4. Into play.
        game.wait_setup()
        helper_peaks = [pick_picture(game, png)]
        game.keydown("space")
        time.sleep(1)

        # 5. Play CPU per frame, game and floor over the same windows.
        pids = {"game": game_pid, "floor": floor_pid}
        watches = {"game": game_watch, "floor": floor_watch}
        acc = {"dt": 0.0, "game_ticks": 0, "floor_ticks": 0, "game_frames": 0, "floor_frames": 0, "windows": 0,
               "discarded": 0}
        rss = []
        game_over = None
        prev = sample(pids, watches)
        prev_ok = not game_over_shown(game)
        deadline = time.monotonic() + args.play_seconds * 4 + 60
        while acc["game_frames"] < args.play_seconds * 60 and time.monotonic() < deadline:
            time.sleep(args.window_seconds)
            cur = sample(pids, watches)
            ok = not game_over_shown(game)
            rss.append(status_kb(game_pid, "VmRSS"))
            if args.verbose:
                log(f"window {cur[0] - prev[0]:.2f} s: game {cur[2]['game'] - prev[2]['game']} frames "
                    f"{cur[1]['game'] - prev[1]['game']} ticks, floor {cur[2]['floor'] - prev[2]['floor']} frames "
                    f"{cur[1]['floor'] - prev[1]['floor']} ticks, in play {prev_ok} -> {ok}")
            if ok and prev_ok:
                acc["dt"] += cur[0] - prev[0]
                acc["windows"] += 1
                for k in pids:
                    acc[k + "_ticks"] += cur[1][k] - prev[1][k]
                    acc[k + "_frames"] += cur[2][k] - prev[2][k]
            else:
                acc["discarded"] += 1
            if not ok:
                if game_over is None:
                    game_over = measure_game_over(game_pid, game_watch, x.xvfb.pid)
                game.click_restart()
                cur = sample(pids, watches)
                ok = not game_over_shown(game)
            prev, prev_ok = cur, ok
        if acc["game_frames"] < 600:
            raise Failure(f"only {acc['game_frames']} frames of play could be measured")
        results["play"] = acc
        results["rss_play_first_kb"] = {"steady": int(statistics.median(rss)), "peak": status_kb(game_pid, "VmHWM")}
        log("play:", acc)

        # 6. Hold B back to the setup screen, pick a second time, play on.
        game.keyup("space")
        game.back_to_setup()
        helper_peaks.append(pick_picture(game, png))
        game.keydown("space")
        rss = []
        for _ in range(10):
            time.sleep(0.5)
            if game_over_shown(game):
                game.click_restart()
            rss.append(status_kb(game_pid, "VmRSS"))
        results["rss_play_second_kb"] = {"steady": int(statistics.median(rss)), "peak": status_kb(game_pid, "VmHWM")}
        results["helper_peak_kb"] = max(helper_peaks)

        # 7. The game-over screen, if play never reached it.
        game.keyup("space")
        if game_over is None:
            game.wait_game_over(timeout=30)
            game_over = measure_game_over(game_pid, game_watch, x.xvfb.pid)
        results["game_over"] = game_over

        # Floor memory after it has run as long as the game.
        results["rss_floor_kb"] = {"steady": status_kb(floor_pid, "VmRSS"), "peak": status_kb(floor_pid, "VmHWM")}

        kill_pid(game_pid)
        gp.wait(10)
        kill_pid(floor_pid)
        fp.wait(10)
        return results
    except (Failure, AssertionError):
        try:
            with open(log_path) as f:
                tail = f.readlines()[-20:]
            if tail:
                print("whole_process: the programs' last words:\n" + "".join(tail), file=sys.stderr)
        except OSError:
            pass
        raise
    finally:
        procs.stop_all()
        x.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def report(r):
    play = r["play"]
    frames_g, frames_f = play["game_frames"], play["floor_frames"]
    ms_g = play["game_ticks"] / CLK_TCK / frames_g * 1000
    ms_f = play["floor_ticks"] / CLK_TCK / frames_f * 1000
    rows = []

    def row(name, game, floor, ratio, target, ok):
        rows.append((name, game, floor, ratio, target, "ok" if ok else "MISSED"))

    row("play CPU per frame", f"{ms_g:.3f} ms", f"{ms_f:.3f} ms", f"{ms_g / ms_f:.2f}x", "<= 1.3x", ms_g / ms_f <= 1.3)
    idle = r["idle_setup_core"] * 100
    row("idle setup screen CPU", f"{idle:.2f} % core", f"{ms_f * 60 / 10:.2f} % core (draws 60/s)", "-", "<= 0.5 %",
        idle <= 0.5)
    fs, fp = r["rss_floor_kb"]["steady"], r["rss_floor_kb"]["peak"]
    for key, label in (("rss_setup_kb", "RSS setup screen, before any pick"),
                       ("rss_play_first_kb", "RSS in play after the 1st pick"),
                       ("rss_play_second_kb", "RSS in play after the 2nd pick")):
        s, p = r[key]["steady"], r[key]["peak"]
        target = "<= 1.5x" if key != "rss_setup_kb" else "-"
        row(label + " (steady)", f"{s / 1024:.1f} MB", f"{fs / 1024:.1f} MB", f"{s / fs:.2f}x", target,
            s / fs <= 1.5 or key == "rss_setup_kb")
        row(label + " (peak)", f"{p / 1024:.1f} MB", f"{fp / 1024:.1f} MB", f"{p / fp:.2f}x", "-", True)
    row("GTK helper peak RSS (child process)", f"{r['helper_peak_kb'] / 1024:.1f} MB", "-", "-", "-", True)
    mg, mf = r["mapped_ms"]["game"], r["mapped_ms"]["floor"]
    row("exec to window mapped (median)", f"{mg:.1f} ms", f"{mf:.1f} ms", f"{mg / mf:.2f}x", "<= 1.5x", mg / mf <= 1.5)
    go = r["game_over"]
    row("game over: passes per second", f"{go['passes_per_s']:.0f} /s", "60 /s", f"{go['passes_per_s'] / 60:.1f}x",
        "(no frame delay)", True)
    row("game over: CPU (game / X server)", f"{go['cpu_core'] * 100:.0f} % / {go['xserver_cpu_core'] * 100:.0f} % core",
        "-", "-", "(thickens, then rests)", True)
    widths = [max(len(str(x[i])) for x in rows + [("figure", "game", "floor", "ratio", "target", "")]) for i in range(6)]
    print(f"Whole process under Xvfb, {r['date']}: {frames_g} frames of play over {play['windows']} windows "
          f"({play['dt']:.1f} s; floor {frames_f} frames in the same windows)")
    for x in [("figure", "game", "floor", "ratio", "target", "")] + rows:
        print("  " + "  ".join(str(v).ljust(w) for v, w in zip(x, widths)).rstrip())
    return all(x[5] == "ok" for x in rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--play-seconds", type=float, default=20, help="play to measure, in frames / 60 (at least 10)")
    ap.add_argument("--window-seconds", type=float, default=1)
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--startup-runs", type=int, default=11)
    ap.add_argument("--verbose", action="store_true", help="log every sampling window")
    ap.add_argument("--json", help="also write the raw figures here")
    args = ap.parse_args()
    args.play_seconds = max(args.play_seconds, 10)

    def on_signal(sig, _):
        raise SystemExit(128 + sig)

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)
    try:
        r = run(args)
    except (Failure, AssertionError) as e:
        print(f"whole_process: {e}", file=sys.stderr)
        return 1
    if args.json:
        with open(args.json, "w") as f:
            json.dump(r, f, indent=1)
    report(r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
