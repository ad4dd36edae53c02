"""The launcher on the PATH: however it is reached, it runs the installed game
from the folder that holds the game's pictures."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import leapwick_pkg as pkg

# Stands in for the game: reports where it was started from and as what.
FAKE_GAME = """#!/bin/sh
printf 'cwd=%s\\n' "$(pwd -P)"
printf 'program=%s\\n' "$0"
printf 'args=%s\\n' "$*"
"""


@pytest.fixture
def moved(installed, tmp_path) -> Path:
    """A copy of the installed tree, moved to a folder whose name has a space, with a fake game."""
    prefix = tmp_path / "moved tree" / "prefix"
    shutil.copytree(installed, prefix, symlinks=True)
    game = pkg.game_dir(prefix) / "leapwick"
    game.write_text(FAKE_GAME)
    game.chmod(0o755)
    return prefix


def run(argv, cwd, path_first=None):
    env = dict(os.environ)
    if path_first:
        env["PATH"] = f"{path_first}:{env['PATH']}"
    r = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, timeout=30)
    return r.returncode, dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line), r.stderr


def symlink_in(folder: Path, target: Path, relative: bool) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    link = folder / "leapwick"
    link.symlink_to(os.path.relpath(target, folder) if relative else target)
    return link


# (how the launcher is reached) -> (argv, working directory, folder put first on PATH)
WAYS = {
    "absolute-path": lambda p, t: ([str(pkg.launcher(p))], t, None),
    "relative-path": lambda p, t: ([os.path.relpath(pkg.launcher(p), t)], t, None),
    "on-the-path": lambda p, t: (["leapwick"], t, pkg.launcher(p).parent),
    "through-sh": lambda p, t: (["sh", str(pkg.launcher(p))], t, None),
    "absolute-symlink": lambda p, t: ([str(symlink_in(t / "links", pkg.launcher(p), False))], t, None),
    "relative-symlink-on-the-path":
        lambda p, t: (["leapwick"], t, symlink_in(t / "home" / ".local" / "bin", pkg.launcher(p), True).parent),
    "from-root-folder": lambda p, t: ([str(pkg.launcher(p))], Path("/"), None),
}


@pytest.mark.parametrize("way", WAYS)
def test_launcher_runs_the_game_from_its_picture_folder(moved, elsewhere, way):
    argv, cwd, path_first = WAYS[way](moved, elsewhere)
    status, seen, err = run(argv, cwd, path_first)
    assert status == 0, err
    assert seen["cwd"] == str(pkg.data_dir(moved).resolve())
    assert Path(seen["program"]).resolve() == (pkg.game_dir(moved) / "leapwick").resolve()
    assert (Path(seen["cwd"]) / "imgs" / "logo.png").is_file()


def test_launcher_exits_with_the_games_status(moved, elsewhere):
    game = pkg.game_dir(moved) / "leapwick"
    game.write_text("#!/bin/sh\nexit 7\n")
    assert run([str(pkg.launcher(moved))], elsewhere)[0] == 7


# A broken install stops with a message that says what is missing.
BROKEN = {
    "no-pictures": (lambda p: shutil.rmtree(pkg.data_dir(p) / "imgs"), "pictures are missing"),
    "no-game": (lambda p: (pkg.game_dir(p) / "leapwick").unlink(), "game program is missing"),
    "game-not-executable": (lambda p: (pkg.game_dir(p) / "leapwick").chmod(0o644), "game program is missing"),
}


@pytest.mark.parametrize("case", BROKEN)
def test_broken_install_is_reported(moved, elsewhere, case):
    breaks, message = BROKEN[case]
    breaks(moved)
    status, seen, err = run([str(pkg.launcher(moved))], elsewhere)
    assert status != 0 and not seen
    assert err.startswith("leapwick: ") and message in err, err
