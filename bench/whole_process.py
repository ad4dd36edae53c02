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
  game over              passes per second (damage events) and CPU while it repeats

Usage: whole_process.py BUILD_DIR [--play-seconds S] [--startup-runs N] [--json FILE]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
RESTART_CENTRE = (450, 350)          # the restart button's middle, in window pixels
RESTART_ORANGE = (255, 138, 61)      # its colour there
IMAGE_BUTTON = (145, 344)            # inside the image-choice button (55..235, 310..378)
ENTRY_BOX = (300, 480)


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


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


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


def children(pid):
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(d))
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    return out


# --- X ----------------------------------------------------------------------

class X:
    def __init__(self, procs, env, probe, log_file):
        self.procs, self.env, self.probe, self.log_file = procs, env, probe, log_file

    def do(self, *args, check=True, capture=False):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, timeout=30,
                           stdout=subprocess.PIPE if capture else subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(map(str, args))}: {r.stderr.strip()}")
        return r.stdout.strip() if capture else None

    def press(self, window, x, y):
        """A click the game sees: it reads the button state when it draws, so hold it a moment."""
        self.do("mousemove", "--window", window, x, y)
        time.sleep(0.05)
        self.do("mousedown", 1)
        time.sleep(0.1)
        self.do("mouseup", 1)

    def launch(self, name, args, cwd):
        """Start args through the probe; returns (probe Popen, pid, ms to mapped, window id)."""
        p = self.procs.start(name, [self.probe, "launch", *args], cwd=cwd, env=self.env,
                             stdout=subprocess.PIPE, stderr=self.log_file, text=True)
        first = p.stdout.readline().split()
        if len(first) != 2 or first[0] != "pid":
            raise Failure(f"{name}: the probe could not start it")
        pid = int(first[1])
        self.procs.pids.append(pid)
        deadline = time.monotonic() + 30
        line = p.stdout.readline().split()
        if time.monotonic() > deadline or len(line) != 3 or line[0] != "mapped":
            raise Failure(f"{name}: no window was mapped ({' '.join(line)})")
        return p, pid, float(line[1]), int(line[2], 16)


class Watch:
    """Damage events (presents) and pixels of one window, through the probe."""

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

    def pixel(self, x, y):
        a = self.ask(f"pixel {x} {y}").split()
        return tuple(map(int, a)) if len(a) == 3 else None


def game_over_shown(watch):
    px = watch.pixel(*RESTART_CENTRE)
    return px is not None and all(abs(a - b) <= 8 for a, b in zip(px, RESTART_ORANGE))


# --- a picture to pick --------------------------------------------------------

def write_runner_png(path, size=100):
    """A disc with transparent corners, written without any imaging library."""
    rows = []
    r2 = (size * 0.48) ** 2
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            inside = (x - size / 2) ** 2 + (y - size / 2) ** 2 < r2
            row += bytes((200, 60, 160, 255 if inside else 0))
        rows.append(bytes(row))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- measuring ----------------------------------------------------------------

def sample(pids, watches):
    t = time.monotonic()
    return t, {k: cpu_ticks(p) for k, p in pids.items()}, {k: w.count() for k, w in watches.items()}


def pick_picture(x, game_pid, game_win, png):
    """Image-choice button, the helper's GTK dialog, the path, Return. Returns the helper's peak RSS (kB)."""
    x.press(game_win, *IMAGE_BUTTON)
    helper, dialog = None, None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and dialog is None:
        kids = [k for k in children(game_pid) if alive(k)]
        if kids:
            helper = kids[0]
            if helper not in x.procs.pids:
                x.procs.pids.append(helper)
            out = x.do("search", "--onlyvisible", "--pid", helper, check=False, capture=True)
            if out:
                dialog = out.split()[-1]
        time.sleep(0.1)
    if dialog is None:
        raise Failure("the file dialog did not appear")
    time.sleep(0.5)
    x.do("windowfocus", "--sync", dialog)
    x.do("key", "--clearmodifiers", "ctrl+l")
    time.sleep(0.2)
    x.do("type", "--delay", 5, png)
    time.sleep(0.3)
    helper_peak = status_kb(helper, "VmHWM")
    x.do("key", "Return")
    deadline = time.monotonic() + 15
    while alive(helper) and time.monotonic() < deadline:
        helper_peak = max(helper_peak, status_kb(helper, "VmHWM") if alive(helper) else 0)
        time.sleep(0.05)
    if alive(helper):
        raise Failure("the file dialog did not close")
    time.sleep(0.5)
    return helper_peak


def enter_factor(x, game_win, factor="1"):
    x.press(game_win, *ENTRY_BOX)
    time.sleep(0.1)
    x.do("type", "--delay", 20, factor)
    x.do("key", "Return")
    time.sleep(0.3)


def restart(x, game_win):
    x.press(game_win, *RESTART_CENTRE)
    time.sleep(0.3)


def measure_game_over(x, game_pid, game_win, watch, xvfb_pid, seconds=3.0):
    t0, c0, n0, s0 = time.monotonic(), cpu_ticks(game_pid), watch.count(), cpu_ticks(xvfb_pid)
    time.sleep(seconds)
    t1, c1, n1, s1 = time.monotonic(), cpu_ticks(game_pid), watch.count(), cpu_ticks(xvfb_pid)
    dt = t1 - t0
    return {"passes_per_s": (n1 - n0) / dt, "cpu_core": (c1 - c0) / CLK_TCK / dt,
            "xserver_cpu_core": (s1 - s0) / CLK_TCK / dt, "seconds": dt}


def run(args):
    build = os.path.abspath(args.build)
    game = os.path.join(build, "leapwick")
    floor = os.path.join(build, "bench", "leapwick_floor")
    probe = os.path.join(build, "bench", "leapwick_xprobe")
    for f in (game, floor, probe, os.path.join(build, "leapwick-gtk-helper"), os.path.join(build, "imgs")):
        if not os.path.exists(f):
            raise Failure(f"missing {f}: build first")

    procs = Procs()
    tmp = tempfile.mkdtemp(prefix="leapwick-bench-")
    results = {"date": time.strftime("%Y-%m-%d")}
    try:
        for sub in ("home", "cache", "config", "data", "runtime"):
            os.makedirs(os.path.join(tmp, sub), mode=0o700)
        png = os.path.join(tmp, "runner.png")
        write_runner_png(png, 40)

        # Xvfb chooses its own display; wide enough for the game and the floor side by side.
        rfd, wfd = os.pipe()
        xvfb = procs.start("Xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "2000x1300x24",
                                    "-nolisten", "tcp", "-noreset"], pass_fds=(wfd,),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        with os.fdopen(rfd) as r:
            display = r.readline().strip()
        if not display:
            raise Failure("Xvfb did not start")
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SESSION_MANAGER")}
        env.update(DISPLAY=":" + display, HOME=os.path.join(tmp, "home"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_DATA_HOME=os.path.join(tmp, "data"),
                   XDG_RUNTIME_DIR=os.path.join(tmp, "runtime"), GSETTINGS_BACKEND="memory", NO_AT_BRIDGE=1,
                   SDL_VIDEODRIVER="x11")
        env = {k: str(v) for k, v in env.items()}
        # What the programs say (GTK's warnings among it) goes to a log, shown when something fails.
        log_path = os.path.join(tmp, "programs.log")
        log_file = open(log_path, "w")
        x = X(procs, env, probe, log_file)
        log(f"Xvfb on :{display}")

        # 1. Exec to mapped: one warm-up each, then alternate.
        times = {"game": [], "floor": []}
        for i in range(args.startup_runs + 1):
            for name, cmd in (("game", [game]), ("floor", [floor])):
                p, pid, ms, _ = x.launch(name, cmd, cwd=build)
                time.sleep(0.3)
                kill_pid(pid)
                p.wait(10)
                if i > 0:
                    times[name].append(ms)
        results["mapped_ms"] = {k: statistics.median(v) for k, v in times.items()}
        results["mapped_ms_runs"] = times
        log("exec to mapped (ms):", times)

        # 2. The floor, beside the game's window, running throughout.
        fp, floor_pid, _, floor_win = x.launch("floor", [floor], cwd=build)
        x.do("windowmove", floor_win, 1000, 0)
        floor_watch = Watch(procs, env, probe, floor_win)

        # 3. The game: its setup screen, idle.
        gp, game_pid, _, game_win = x.launch("game", [game], cwd=build)
        x.do("windowmove", game_win, 0, 0)
        x.do("mousemove", 1500, 1200)  # the pointer off both windows
        game_watch = Watch(procs, env, probe, game_win)
        time.sleep(2)
        t0, c0 = time.monotonic(), cpu_ticks(game_pid)
        time.sleep(args.idle_seconds)
        t1, c1 = time.monotonic(), cpu_ticks(game_pid)
        results["idle_setup_core"] = (c1 - c0) / CLK_TCK / (t1 - t0)
        results["idle_seconds"] = t1 - t0
        results["rss_setup_kb"] = {"steady": status_kb(game_pid, "VmRSS"), "peak": status_kb(game_pid, "VmHWM")}
        log("idle setup screen:", results["idle_setup_core"])

        # 4. Into play.
        helper_peaks = [pick_picture(x, game_pid, game_win, png)]
        enter_factor(x, game_win)
        x.do("keydown", "space")
        time.sleep(1)

        # 5. Play CPU per frame, game and floor over the same windows.
        pids = {"game": game_pid, "floor": floor_pid}
        watches = {"game": game_watch, "floor": floor_watch}
        acc = {"dt": 0.0, "game_ticks": 0, "floor_ticks": 0, "game_frames": 0, "floor_frames": 0, "windows": 0,
               "discarded": 0}
        rss = []
        game_over = None
        prev = sample(pids, watches)
        prev_ok = not game_over_shown(game_watch)
        deadline = time.monotonic() + args.play_seconds * 4 + 60
        while acc["game_frames"] < args.play_seconds * 60 and time.monotonic() < deadline:
            time.sleep(args.window_seconds)
            cur = sample(pids, watches)
            ok = not game_over_shown(game_watch)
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
                    game_over = measure_game_over(x, game_pid, game_win, game_watch, xvfb.pid)
                restart(x, game_win)
                cur = sample(pids, watches)
                ok = not game_over_shown(game_watch)
            prev, prev_ok = cur, ok
        if acc["game_frames"] < 600:
            raise Failure(f"only {acc['game_frames']} frames of play could be measured")
        results["play"] = acc
        results["rss_play_first_kb"] = {"steady": int(statistics.median(rss)), "peak": status_kb(game_pid, "VmHWM")}
        log("play:", acc)

        # 6. Hold B back to the setup screen, pick a second time, play on.
        x.do("keyup", "space")
        x.do("keydown", "b")
        time.sleep(0.3)
        x.do("keyup", "b")
        time.sleep(0.5)
        helper_peaks.append(pick_picture(x, game_pid, game_win, png))
        enter_factor(x, game_win)
        x.do("keydown", "space")
        rss = []
        for _ in range(10):
            time.sleep(0.5)
            if game_over_shown(game_watch):
                restart(x, game_win)
            rss.append(status_kb(game_pid, "VmRSS"))
        results["rss_play_second_kb"] = {"steady": int(statistics.median(rss)), "peak": status_kb(game_pid, "VmHWM")}
        results["helper_peak_kb"] = max(helper_peaks)

        # 7. The game-over screen, if play never reached it.
        x.do("keyup", "space")
        if game_over is None:
            deadline = time.monotonic() + 30
            while not game_over_shown(game_watch) and time.monotonic() < deadline:
                time.sleep(0.2)
            if not game_over_shown(game_watch):
                raise Failure("the runner never met the obstacle")
            game_over = measure_game_over(x, game_pid, game_win, game_watch, xvfb.pid)
        results["game_over"] = game_over

        # Floor memory after it has run as long as the game.
        results["rss_floor_kb"] = {"steady": status_kb(floor_pid, "VmRSS"), "peak": status_kb(floor_pid, "VmHWM")}

        kill_pid(game_pid)
        gp.wait(10)
        kill_pid(floor_pid)
        fp.wait(10)
        return results
    except Failure:
        try:
            with open(os.path.join(tmp, "programs.log")) as f:
                tail = f.readlines()[-20:]
            if tail:
                print("whole_process: the programs' last words:\n" + "".join(tail), file=sys.stderr)
        except OSError:
            pass
        raise
    finally:
        procs.stop_all()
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
        "-", "-", "(left as it is)", True)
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
    except Failure as e:
        print(f"whole_process: {e}", file=sys.stderr)
        return 1
    if args.json:
        with open(args.json, "w") as f:
            json.dump(r, f, indent=1)
    report(r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
