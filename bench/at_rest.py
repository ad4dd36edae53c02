#!/usr/bin/python3
"""What Leapwick costs while its picture does not change, under Xvfb with openbox.

The real game (<build>/leapwick) is played through the desktop driver of the
end-to-end suite (tests/desktop): a 40 x 80 picture picked in the GTK dialog,
factor 1, no key pressed until the runner meets the obstacle. Then, each over
its own span, the CPU of the game, of the X server (and of the GTK helper where
it runs), from /proc/PID/stat (utime + stime), and the game's presents (the
window's damage events):

  game over, settled      from 3 s after contact, for 5 s, nothing touched
  setup, dialog open      the file dialog up for 5 s, nothing touched
  paste, silent owner     Ctrl+V while the clipboard's owner never answers, 1.2 s
                          from the key (the game gives up after 1.5 s)
  error screen            the 3-second error screen after a factor of "x", 2.5 s
  setup, idle             the setup screen alone for 5 s

Run it on two builds to compare them. Figures only: nothing here fails on a figure.

Usage: at_rest.py BUILD_DIR [BUILD_DIR ...] [--json FILE]
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "desktop"))

import ping  # noqa: E402
import player  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def measure(pids, counter, seconds, during=None):
    """Each process's share of a core over `seconds`, and the presents per second."""
    t0, c0, n0 = time.monotonic(), {k: cpu_seconds(p) for k, p in pids.items()}, counter.count()
    if during:
        during()
    time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
    t1, c1, n1 = time.monotonic(), {k: cpu_seconds(p) for k, p in pids.items()}, counter.count()
    dt = t1 - t0
    out = {k: (c1[k] - c0[k]) / dt for k in pids}
    out["presents_per_s"] = (n1 - n0) / dt
    out["seconds"] = dt
    return out


def run_build(build: Path, tmp: Path) -> dict:
    x = session.XvfbSession(tmp / "desktop")
    x.start()
    try:
        png = tmp / "runner.png"
        Image.new("RGBA", (40, 80), (220, 30, 30, 255)).save(png)
        work = player.game_folder(build / "imgs", Path(tempfile.mkdtemp(prefix="cwd-", dir=tmp)))
        g = player.Game(x, [build / "leapwick"], work, tmp / "game").start()
        counter = x.presents(g.window)
        base = {"game": g.pid, "x_server": x.xvfb.pid}
        r = {}
        try:
            g.wait_setup()
            g.move(880, 590)
            time.sleep(1)
            r["setup_idle"] = measure(base, counter, 5)

            dlg = g.open_picker()
            time.sleep(1)
            r["dialog_open"] = measure(dict(base, helper=g.helper() or 0), counter, 5)
            g.choose_file(dlg, str(png))
            g.wait_setup("the preview of the picked picture")

            g.activate_box()
            with ping.HungClipboardOwner(x.display):
                r["paste_silent_owner"] = measure(base, counter, 1.2, during=lambda: g.key("ctrl+v"))
            time.sleep(1)

            g.type("x")
            g.key("Return")
            time.sleep(0.2)
            r["error_screen"] = measure(base, counter, 2.5)
            time.sleep(1)

            g.enter_factor("1")
            g.wait_game_over(timeout=30)
            g.move(5, 5)
            time.sleep(3)
            r["game_over_settled"] = measure(base, counter, 5)
        finally:
            counter.close()
            g.stop()
        return r
    finally:
        x.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--json")
    args = ap.parse_args()
    results = {"date": time.strftime("%Y-%m-%d")}
    for b in args.builds:
        build = Path(b).resolve()
        tmp = Path(tempfile.mkdtemp(prefix="leapwick-rest-"))
        try:
            results[str(build)] = run_build(build, tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    if args.json:
        Path(args.json).write_text(json.dumps(results, indent=1))
    spans = ["game_over_settled", "dialog_open", "paste_silent_owner", "error_screen", "setup_idle"]
    print(f"At rest under Xvfb with openbox, {results['date']}: share of a core (presents per second)")
    for b in args.builds:
        r = results[str(Path(b).resolve())]
        print(f"  {b}")
        for s in spans:
            m = r[s]
            who = ", ".join(f"{k} {v * 100:.2f} %" for k, v in m.items() if k not in ("presents_per_s", "seconds"))
            print(f"    {s:20} {who}  ({m['presents_per_s']:.1f} presents/s over {m['seconds']:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
