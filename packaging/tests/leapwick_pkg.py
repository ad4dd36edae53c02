"""What an installed Leapwick looks like, and how to start one under a private X server.

The packaging tests use this for both the `cmake --install` tree and the
unpacked .deb: the same layout, the same launcher, the same setup screen.
"""

from __future__ import annotations

import contextlib
import ctypes
import io
import os
import select
import signal
import subprocess
import time
from pathlib import Path

from PIL import Image

APP_ID = os.environ.get("LEAPWICK_APP_ID", "io.github.leapwick.Leapwick")
VERSION = os.environ.get("LEAPWICK_VERSION", "")
SOURCE_DIR = Path(os.environ.get("LEAPWICK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("LEAPWICK_BUILD_DIR", SOURCE_DIR / "build"))
BINDIR = os.environ.get("LEAPWICK_BINDIR", "bin")
LIBEXECDIR = os.environ.get("LEAPWICK_LIBEXECDIR", "libexec")
DATADIR = os.environ.get("LEAPWICK_DATADIR", "share")

PICTURES = ("logo", "over", "nopng", "newimg", "ground", "sky", "cactus", "restart")
ICON_SIZES = (32, 48, 64, 128, 256)
CAPTION = "Leapwick.game"
SETUP_GREY = (220, 220, 220)
WINDOW_SIZE = (900, 600)


def launcher(prefix: Path) -> Path:
    return prefix / BINDIR / "leapwick"


def game_dir(prefix: Path) -> Path:
    return prefix / LIBEXECDIR / "leapwick"


def data_dir(prefix: Path) -> Path:
    return prefix / DATADIR / "leapwick"


def desktop_file(prefix: Path) -> Path:
    return prefix / DATADIR / "applications" / f"{APP_ID}.desktop"


def metainfo_file(prefix: Path) -> Path:
    return prefix / DATADIR / "metainfo" / f"{APP_ID}.metainfo.xml"


def icon_file(prefix: Path, size: int) -> Path:
    return prefix / DATADIR / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"


def expected_files() -> dict[str, str]:
    """Every file an installed Leapwick has, relative to its prefix, with its kind."""
    files = {
        f"{BINDIR}/leapwick": "launcher",
        f"{LIBEXECDIR}/leapwick/leapwick": "program",
        f"{LIBEXECDIR}/leapwick/leapwick-gtk-helper": "program",
        f"{DATADIR}/applications/{APP_ID}.desktop": "desktop",
        f"{DATADIR}/metainfo/{APP_ID}.metainfo.xml": "metainfo",
    }
    for name in PICTURES:
        files[f"{DATADIR}/leapwick/imgs/{name}.png"] = "picture"
    for size in ICON_SIZES:
        files[f"{DATADIR}/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"] = f"icon{size}"
    return files


def check_installed_file(prefix: Path, rel: str, kind: str) -> None:
    """Asserts that one installed file is there and is what its kind says."""
    path = prefix / rel
    assert path.is_file(), f"{rel} is missing from {prefix}"
    mode = path.stat().st_mode
    if kind in ("launcher", "program"):
        assert mode & 0o111 == 0o111, f"{rel} is not executable by everyone ({oct(mode)})"
    else:
        assert mode & 0o444 == 0o444 and not mode & 0o111, f"{rel} has mode {oct(mode)}"
    data = path.read_bytes()
    if kind == "launcher":
        assert data.startswith(b"#!/bin/sh\n"), f"{rel} is not a POSIX sh script"
        assert str(prefix).encode() not in data, f"{rel} names its install prefix; it must find its way from its own place"
    elif kind == "program":
        assert data[:4] == b"\x7fELF", f"{rel} is not a program"
    elif kind == "picture":
        assert data == (SOURCE_DIR / "imgs" / path.name).read_bytes(), f"{rel} differs from imgs/{path.name}"
    elif kind.startswith("icon"):
        size = int(kind[4:])
        with Image.open(path) as im:
            assert im.format == "PNG" and im.size == (size, size) and im.mode == "RGBA", \
                f"{rel} is {im.format} {im.size} {im.mode}, not a {size}x{size} RGBA PNG"
            assert im.getpixel((0, 0))[3] == 0, f"{rel} has no transparent margin"
    elif kind in ("desktop", "metainfo"):
        text = data.decode("utf-8")
        assert APP_ID in text and "@" + "LEAPWICK" not in text, f"{rel} was not filled in"


# --- Starting the game under a private X server ---------------------------------

_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:
    # Runs in the child between fork and exec: if the test process dies, even
    # by SIGKILL, the kernel ends the child too. It survives the launcher's exec.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _stop(proc: subprocess.Popen, group: bool) -> None:
    """Ends proc (and with group, everything in its process group), politely first."""
    def send(sig: int) -> None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            if group:
                os.killpg(proc.pid, sig)
            elif proc.poll() is None:
                proc.send_signal(sig)
    send(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass
    send(signal.SIGKILL)  # whatever is left, the group's stragglers included
    proc.wait(timeout=5)


@contextlib.contextmanager
def x_server(tmp: Path):
    """A private Xvfb at 24 bits; yields the environment for programs shown on it."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=(tmp / "xvfb.log").open("wb"),
        preexec_fn=_die_with_parent)
    os.close(write_fd)
    try:
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_fd], [], [], max(left, 0))
            chunk = os.read(read_fd, 64) if ready else b""
            assert chunk, "Xvfb did not start: " + (tmp / "xvfb.log").read_text(errors="replace")
            number += chunk
        home = tmp / "home"
        for d in ("", ".cache", ".config", ".local/share", "runtime"):
            (home / d).mkdir(parents=True, exist_ok=True)
        (home / "runtime").chmod(0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
        env.update(DISPLAY=":" + number.decode().strip(), HOME=str(home),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_RUNTIME_DIR=str(home / "runtime"),
                   GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        yield env
    finally:
        os.close(read_fd)
        _stop(xvfb, group=False)


@contextlib.contextmanager
def running(argv: list[str], env: dict, cwd: Path, log: Path):
    """Starts argv in its own process group; on leaving, ends the group whatever happened."""
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=log.open("wb"),
                            stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=_die_with_parent)
    try:
        yield proc
    finally:
        _stop(proc, group=True)


def xrun(args: list[str], env: dict, timeout: float = 10) -> str:
    return subprocess.run(args, env=env, check=True, capture_output=True, text=True, timeout=timeout).stdout


def find_window(game: subprocess.Popen, env: dict, log: Path, timeout: float = 30) -> str:
    """The game's visible window, found by its process id; fails early if the game stops."""
    search = subprocess.Popen(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(game.pid)],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        deadline = time.monotonic() + timeout
        while search.poll() is None:
            assert game.poll() is None, \
                f"the game stopped (status {game.returncode}) before showing a window:\n{log.read_text(errors='replace')}"
            assert time.monotonic() < deadline, f"no window of the game appeared in {timeout} s"
            time.sleep(0.05)
        return search.stdout.read().split()[0]
    finally:
        _stop(search, group=False)


def screenshot(window: str, env: dict) -> Image.Image:
    png = subprocess.run(["import", "-window", window, "png:-"], env=env, check=True,
                         capture_output=True, timeout=20).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


# Points where the setup screen shows only its grey fill, away from every picture and label.
GREY_POINTS = [(4, 4), (895, 4), (4, 595), (895, 595), (280, 300), (700, 300), (850, 250), (600, 570)]
# The logo (drawn at 300, 50) and the placeholder preview (at 50, 100) come from imgs/.
PICTURE_AREAS = {"logo": (300, 50, 790, 225), "preview": (50, 100, 250, 300)}


def setup_screen_problems(shot: Image.Image) -> list[str]:
    """What keeps a screenshot from being the setup screen; empty when it is one."""
    if shot.size != WINDOW_SIZE:
        return [f"the window is {shot.size}, not {WINDOW_SIZE}"]
    problems = [f"({x}, {y}) is {shot.getpixel((x, y))}, not the setup grey"
                for x, y in GREY_POINTS if shot.getpixel((x, y)) != SETUP_GREY]
    for name, box in PICTURE_AREAS.items():
        area = shot.crop(box)
        drawn = sum(1 for p in area.getdata() if p != SETUP_GREY)
        if drawn < area.width * area.height // 10:
            problems.append(f"the {name} is not drawn ({drawn} pixels differ from the grey)")
    return problems


def wm_class(window: str, env: dict) -> list[str]:
    out = xrun(["xprop", "-id", window, "WM_CLASS"], env)
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]


def assert_reaches_setup_screen(argv: list[str], env: dict, cwd: Path, tmp: Path) -> dict:
    """Starts the game with argv from cwd and checks that it shows the setup screen.

    Returns what was seen (window class, caption) for further checks.
    """
    log = tmp / "game.log"
    with running(argv, env, cwd, log) as game:
        window = find_window(game, env, log)
        caption = xrun(["xdotool", "getwindowname", window], env).strip()
        assert caption == CAPTION, f"the window caption is {caption!r}"
        seen = {"caption": caption, "wm_class": wm_class(window, env)}
        # The setup screen is drawn when the first event arrives: move the pointer over it.
        xrun(["xdotool", "mousemove", "--window", window, "450", "330"], env)
        deadline = time.monotonic() + 15
        while True:
            shot = screenshot(window, env)
            problems = setup_screen_problems(shot)
            if not problems:
                break
            if time.monotonic() > deadline:
                shot.save(tmp / "last-screen.png")
                raise AssertionError(f"not the setup screen (see {tmp / 'last-screen.png'}): " + "; ".join(problems))
            assert game.poll() is None, f"the game stopped:\n{log.read_text(errors='replace')}"
            time.sleep(0.2)
        assert game.poll() is None, f"the game stopped:\n{log.read_text(errors='replace')}"
        return seen
