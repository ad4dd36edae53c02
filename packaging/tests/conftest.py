"""Shared fixtures of the packaging tests."""

import os
import signal
import subprocess
from pathlib import Path

import pytest

import leapwick_pkg as pkg


def _interrupt(signum, frame):
    # ctest's timeout and a user's kill end the run through the normal unwinding,
    # so every X server and game started by a test is stopped on the way out.
    raise KeyboardInterrupt(f"signal {signum}")


signal.signal(signal.SIGTERM, _interrupt)
signal.signal(signal.SIGHUP, _interrupt)


@pytest.fixture(scope="session")
def installed(tmp_path_factory) -> Path:
    """The tree `cmake --install` lays out: the one ctest staged, or a fresh one."""
    staged = os.environ.get("LEAPWICK_STAGE")
    if staged and Path(staged).is_dir():
        return Path(staged)
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(pkg.BUILD_DIR), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    return prefix


@pytest.fixture
def elsewhere(tmp_path) -> Path:
    """A working directory that has nothing to do with the game or its sources."""
    d = tmp_path / "somewhere else"
    d.mkdir()
    return d
