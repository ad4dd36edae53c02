#!/usr/bin/python3
"""The last check of scripts/test: no process that the run started is left.

    leftovers.py MARK SHELL_PID

scripts/test exports LEAPWICK_TEST_RUN=MARK, unique to the run, and every
process of the run inherits it: the builds, ctest, the suites, their X
servers, compositors and D-Bus daemons, the game and its helper, whatever
user they run as (the Wayland lane's user, leapwick-test, gets it from
sway.py). A process is the run's when it carries the mark or descends from the
run's shell SHELL_PID; the shell itself and this check are left out, and so is
everything else on the machine (other runs beside this one carry other marks).

Processes on their way out get a few seconds. Any still running after that are
listed, ended, and the check fails. Run as root it sees every user's
processes; run by anyone else, those it may read (all of a run as that user).
"""
from __future__ import annotations

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import procs  # noqa: E402

SETTLE = 5.0


def left_by_run(mark: str, shell: int) -> dict[int, str]:
    everyone = procs.live()
    ours = procs.ancestors(os.getpid())  # this check, the run's shell and what started it
    found = procs.marked(f"LEAPWICK_TEST_RUN={mark}", everyone)
    found.update(procs.descendants(shell, everyone))
    return {pid: t for pid, t in found.items() if pid not in ours}


def main(argv: list[str]) -> int:
    if len(argv) != 3 or not argv[2].isdigit() or not argv[1]:
        print(__doc__, file=sys.stderr)
        return 2
    mark, shell = argv[1], int(argv[2])
    deadline = time.monotonic() + SETTLE
    left = left_by_run(mark, shell)
    while left and time.monotonic() < deadline:
        time.sleep(0.2)
        left = procs.still_running(left_by_run(mark, shell))
    if not left:
        print("test: no process that this run started is left running")
        return 0
    print(f"test: {len(left)} process(es) that this run started are still running:", file=sys.stderr)
    print(f"  {'PID':>7}  {'USER':<14} COMMAND", file=sys.stderr)
    for pid in sorted(left):
        print(f"  {pid:>7}  {procs.user(pid):<14} {procs.command(pid)}", file=sys.stderr)
    stuck = procs.end(left)
    if stuck:
        print(f"test: could not end {', '.join(map(str, sorted(stuck)))}", file=sys.stderr)
    else:
        print("test: ended them; the run fails", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
