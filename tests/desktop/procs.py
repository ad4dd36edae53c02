"""Finding and ending processes by a mark in their environment.

A desktop session puts its mark (session.SESSION_MARK) into the environment
of every program it starts, and scripts/test puts the run's mark
(LEAPWICK_TEST_RUN) into its own, which every process of the run inherits.
Whatever forks, daemonises or changes its process group keeps the mark, so
both can find what they started after its parent has gone. Only the standard
library here: scripts/test's last check runs it even when the run failed early.
"""
from __future__ import annotations

import os
import signal
import time
from typing import Optional


def _stat(pid: int) -> Optional[list[str]]:
    """The fields of /proc/PID/stat after the command name (state first)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def start_time(pid: int) -> Optional[str]:
    """When pid started (clock ticks since boot), or None when it is gone or a zombie."""
    fields = _stat(pid)
    return None if fields is None or fields[0] == "Z" else fields[19]


def parent(pid: int) -> int:
    fields = _stat(pid)
    return int(fields[1]) if fields else 0


def ancestors(pid: int) -> set[int]:
    """pid and every process above it."""
    found = set()
    while pid > 0 and pid not in found:
        found.add(pid)
        pid = parent(pid)
    return found


def command(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()[:200] or "?"
    except OSError:
        return "?"


def user(pid: int) -> str:
    import pwd
    try:
        uid = os.stat(f"/proc/{pid}").st_uid
    except OSError:
        return "?"
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def live() -> dict[int, str]:
    """Every live process, with its start time."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            started = start_time(int(name))
            if started:
                found[int(name)] = started
    return found


def marked(entry: str, processes: Optional[dict[int, str]] = None) -> dict[int, str]:
    """The live processes whose environment holds entry ("NAME=value"), among those
    whose environment we may read (all of them for root), with their start times."""
    needle = entry.encode() + b"\0"
    found = {}
    for pid, started in (live() if processes is None else processes).items():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
        except OSError:
            continue
        if environ.startswith(needle) or b"\0" + needle in environ:
            found[pid] = started
    return found


def descendants(top: int, processes: dict[int, str]) -> dict[int, str]:
    """The processes below top, with their start times."""
    below = {}
    for pid, started in processes.items():
        p = parent(pid)
        seen = set()
        while p > 1 and p not in seen:
            if p == top:
                below[pid] = started
                break
            seen.add(p)
            p = parent(p)
    return below


def still_running(procs: dict[int, str]) -> dict[int, str]:
    """Those of procs that are still the processes that were found (same pid, same start)."""
    return {pid: t for pid, t in procs.items() if start_time(pid) == t}


def end(procs: dict[int, str], grace: float = 2.0) -> dict[int, str]:
    """SIGTERM, then after grace SIGKILL, to each of procs still running; returns
    those that could not be ended (another user's, to one who is not root)."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 2.0)):
        for pid in still_running(procs):
            try:
                os.kill(pid, sig)
            except (ProcessLookupError, PermissionError):
                pass
        deadline = time.monotonic() + wait
        while still_running(procs) and time.monotonic() < deadline:
            time.sleep(0.05)
    return still_running(procs)
