"""The tree `cmake --install build --prefix P` lays out, and that its programs run from it."""

import os
import subprocess

import pytest

import leapwick_pkg as pkg


@pytest.mark.parametrize("rel,kind", sorted(pkg.expected_files().items()), ids=lambda v: str(v))
def test_installed_file(installed, rel, kind):
    pkg.check_installed_file(installed, rel, kind)


def test_game_and_helper_share_a_folder(installed):
    # The game looks for its helper beside its own executable.
    game = pkg.game_dir(installed)
    assert sorted(p.name for p in game.iterdir()) == ["leapwick", "leapwick-gtk-helper"]


# Without a display the installed programs still start, find their libraries and
# answer in their own words: this is the game, reached through the launcher.
NO_DISPLAY_CASES = [
    pytest.param(lambda p: [str(pkg.launcher(p))], 1, "no display to show the game on", id="launcher-starts-game"),
    pytest.param(lambda p: [str(pkg.game_dir(p) / "leapwick-gtk-helper")], 64, "usage: leapwick-gtk-helper",
                 id="helper-usage"),
    pytest.param(lambda p: [str(pkg.game_dir(p) / "leapwick-gtk-helper"), "paste"], 2, "", id="helper-no-display"),
]


@pytest.mark.parametrize("argv,status,message", NO_DISPLAY_CASES)
def test_installed_programs_run_without_display(installed, elsewhere, argv, status, message):
    # As from a terminal outside any desktop: no display, and no session bus
    # (the caller's own desktop, if any, is left alone).
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DBUS_SESSION_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = str(elsewhere)
    r = subprocess.run(argv(installed), cwd=elsewhere, env=env, capture_output=True, text=True, timeout=30)
    assert r.returncode == status, r.stderr
    assert message in r.stderr
