"""scripts/test-windows as a contributor runs it: it leaves the caller's home
as it was (Wine runs with a home of its own and without its menu builder),
and it cleans up on every path, also when Xvfb is slow to start."""
from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "test-windows"


def tree(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else b"")
            for p in sorted(folder.rglob("*"))}


def test_a_run_with_a_fresh_home_leaves_it_as_it_was(package, scratch):
    """With a Wine prefix made anew: wineboot is what used to write Wine's file
    associations and menu entries into the caller's home."""
    build = scratch / "test-windows-build"
    build.mkdir()
    (build / "game").symlink_to(package.parent / "game")
    home = scratch / "fresh-home"
    home.mkdir()
    (home / ".profile").write_text("# a contributor's own file\n")
    before = tree(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WINE", "DISPLAY"))}
    env.update(HOME=str(home), LEAPWICK_WINDOWS_BUILD=str(build))
    r = subprocess.run([str(SCRIPT), "--no-build", "--gtest_filter=Wide.*"], env=env, capture_output=True,
                       text=True, timeout=600)
    assert r.returncode == 0, f"scripts/test-windows ended with status {r.returncode}:\n{r.stderr[-3000:]}"
    assert (build / "wine-tests" / "system.reg").exists(), "no Wine prefix was made: the test did not check what it meant to"
    after = tree(home)
    assert after == before, (f"the run changed the home: added {sorted(set(after) - set(before))}, "
                             f"removed {sorted(set(before) - set(after))}, "
                             f"changed {sorted(k for k in set(after) & set(before) if after[k] != before[k])}")


def test_an_xvfb_that_does_not_start_in_time_is_ended_with_the_run(package, scratch):
    """A slow Xvfb (a loaded machine): the script gives up with its own message,
    not an unbound variable, and ends the Xvfb it started."""
    bin_dir = scratch / "slow-xvfb-bin"
    bin_dir.mkdir()
    pid_file = scratch / "slow-xvfb.pid"
    fake = bin_dir / "Xvfb"
    fake.write_text(f"#!/bin/sh\necho $$ >{pid_file}\nexec sleep 300\n")
    fake.chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", LEAPWICK_XVFB_TIMEOUT="2",
               LEAPWICK_WINDOWS_BUILD=str(package.parent), HOME=str(scratch / "slow-xvfb-home"))
    r = subprocess.run([str(SCRIPT), "--no-build"], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 1, f"status {r.returncode}:\n{r.stderr}"
    assert "Xvfb did not start" in r.stderr and "unbound variable" not in r.stderr, r.stderr
    pid = int(pid_file.read_text())
    deadline = time.monotonic() + 5
    while Path(f"/proc/{pid}").exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    if Path(f"/proc/{pid}").exists():
        os.kill(pid, 9)
        pytest.fail("the Xvfb the script started outlived it")
