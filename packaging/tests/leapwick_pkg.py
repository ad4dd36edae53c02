"""What an installed Leapwick looks like, and how to start one on a private desktop.

The packaging tests use this for both the `cmake --install` tree and the
unpacked .deb: the same layout, the same launcher, the same setup screen.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "desktop"))

import player  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402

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
WINDOW_SIZE = screens.WINDOW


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


# --- Starting the game on a private desktop (tests/desktop) ---------------------

def desktop(tmp: Path) -> session.XvfbSession:
    """A private X server with a window manager, for `with pkg.desktop(tmp) as x:`."""
    player.evidence_dir = tmp / "evidence"
    return session.XvfbSession(tmp / "desktop")


def wm_class(x: session.Session, window: int) -> list[str]:
    out = x.run("xprop", "-id", window, "WM_CLASS")
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]


def assert_reaches_setup_screen(x: session.Session, argv: list[str], cwd: Path, tmp: Path,
                                env: dict | None = None) -> dict:
    """Starts the game with argv from cwd and checks that it shows the setup screen
    (the pictures compared with the source's imgs/).

    Returns what was seen (window class, caption) for further checks.
    """
    game = player.Game(x, argv, cwd, tmp, art=SOURCE_DIR / "imgs", env=env)
    try:
        game.start(timeout=30)
        caption = x.xdo("getwindowname", game.window).strip()
        assert caption == CAPTION, f"the window caption is {caption!r}"
        seen = {"caption": caption, "wm_class": wm_class(x, game.window)}
        # The setup screen is drawn when the first event arrives: wait_setup moves the pointer over it.
        img = game.wait_setup("the setup screen of the installed game", timeout=15)
        game.ensure(img.size == WINDOW_SIZE, f"the window is {img.size}, not {WINDOW_SIZE}", img)
        game.expect(img, screens.layout_problem(img, game.art), "the setup screen's pictures and labels")
        game.expect(img, screens.preview_problem(img, game.art, None), "the placeholder preview")
        assert game.running(), f"the game stopped:\n{game.stderr()}"
        return seen
    finally:
        game.stop()
