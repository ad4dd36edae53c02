"""The Windows build of Leapwick under Wine, on a private X desktop.

WineSession is the Xvfb session with openbox (session.XvfbSession) plus a
private Wine prefix: every Windows program started on it (wine CMD ...) is an
X client of that Xvfb, so xdotool clicks and types into its windows, xclip
reaches its clipboard (Wine hands the X CLIPBOARD to the Windows clipboard and
back), and the windows' pixels are read as any other's.

WineGame plays leapwick.exe there with the Game driver of player.py. What
differs from the Linux game is only where its windows are and what its file
dialog is: the Windows file dialog (IFileOpenDialog, as Wine draws it) is a
window of the game process itself, and takes Windows paths (Z:\\... for the
Linux file system); a typed path is read back through the clipboard before
Return confirms it.

Typing a character the keyboard map lacks (é): xdotool then maps it onto a
spare keycode for the moment of the key press and maps it back, and Wine,
which reads the keyboard map when it starts, does not see it. The session
therefore maps the characters the tests type (EXTRA_KEYS) onto the lowest spare keycodes
before any Windows program starts, and leaves them there; xdotool then finds
them on the map and presses those keys. (Wine hands out virtual keys for keys
it does not know from a short range, in keycode order: the highest keycodes,
where xdotool and most tools put such characters, get none, and their presses
are dropped.)
"""
from __future__ import annotations

import logging
import os
import shutil
import subprocess
import time
from pathlib import Path, PurePosixPath
from typing import Optional, Sequence

import player
import session as sess
from session import XvfbSession, deadline_in

log = logging.getLogger("desktop")

# Quiet and quick: no debug channels, no .NET or Gecko installers asked for
# when the prefix is made, and no desktop menu entries written for the
# prefix's Start-menu shortcuts.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}

# The WM_CLASS of the Windows game's windows (an xdotool search pattern).
WINDOW_CLASS = r"^leapwick\.exe$"

# Characters the tests type beyond a US keyboard's, put on spare keycodes.
EXTRA_KEYS = "äéÉèàçüöñ"


def keysym(ch: str) -> int:
    """The X keysym of a character: Latin-1 ones are their own code, others are 0x1000000 + code point."""
    cp = ord(ch)
    return cp if 0x20 <= cp <= 0xFF else 0x1000000 | cp


def map_extra_keys(display: str, chars: str) -> dict[str, int]:
    """Puts each character (and nothing else) on a keycode that has no keysym yet; returns char -> keycode."""
    from Xlib import display as xdisplay
    d = xdisplay.Display(display)
    try:
        first = d.display.info.min_keycode
        count = d.display.info.max_keycode - first + 1
        current = d.get_keyboard_mapping(first, count)
        wanted = [c for c in chars if not any(keysym(c) in row for row in current)]
        # The lowest spare keycodes: Wine gives keys it does not know a virtual key
        # from a short range, in keycode order, and the last keycodes get none.
        # Keycode 8 stays free (some programs ignore it).
        spare = [first + i for i, row in enumerate(current) if not any(row) and first + i > 8]
        if len(spare) < len(wanted):
            raise RuntimeError(f"only {len(spare)} spare keycodes for the characters {''.join(wanted)!r}")
        placed = {}
        for ch, code in zip(wanted, spare):
            # The same keysym with and without Shift, so that no modifier is needed.
            d.change_keyboard_mapping(code, [(keysym(ch), keysym(ch))])
            placed[ch] = code
        d.sync()
        return placed
    finally:
        d.close()


def windows_path(path) -> str:
    """A Linux path as Windows programs under Wine see it (drive Z: is /)."""
    p = PurePosixPath(os.path.abspath(str(path)))
    return "Z:" + str(p).replace("/", "\\")


class WineClipboard(sess.Clipboard):
    """The X clipboard as Wine reads it: offered as UTF8_STRING, which Wine hands
    to Windows programs as CF_UNICODETEXT."""

    TARGETS = ("UTF8_STRING",)


class WineSession(XvfbSession):
    """A private Xvfb with openbox and a Wine prefix of its own (made at start,
    which takes 10 to 25 s). env carries WINEPREFIX and WINE_ENV for every
    program started on it."""

    kind = "wine"
    # openbox places both games alike: the Linux one ("leapwick") for the
    # comparison, and the Windows one, whose windows Wine names after its
    # executable ("leapwick.exe").
    game_class = "leapwick*"

    def __init__(self, root: Optional[Path] = None, size: tuple[int, int] = (2100, 1000),
                 prefix: Optional[Path] = None):
        super().__init__(root, size)
        self.prefix = Path(prefix) if prefix else self.root / "wineprefix"
        self.boot_seconds = 0.0

    def start(self) -> "WineSession":
        super().start()
        map_extra_keys(self.display, EXTRA_KEYS)
        self.env.update(WINE_ENV, WINEPREFIX=str(self.prefix))
        # Wine keeps the prefix's owner in check: it must be the user running it.
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        begun = time.monotonic()
        with open(self.logs / "wineboot.log", "wb") as out:
            r = subprocess.run(["wineboot", "--init"], env=self.env, stdout=out, stderr=out,
                               timeout=180 * sess.time_scale)
        self.wait_idle(120)
        if r.returncode != 0 or not (self.prefix / "system.reg").exists():
            raise RuntimeError(f"wineboot could not make the prefix {self.prefix} (status {r.returncode}); "
                               f"see {self.logs / 'wineboot.log'}")
        self.boot_seconds = time.monotonic() - begun
        log.info("Wine prefix %s made in %.1f s", self.prefix, self.boot_seconds)
        return self

    def stop(self) -> None:
        if self.env.get("WINEPREFIX") and shutil.which("wineserver"):
            subprocess.run(["wineserver", "--kill"], env=self.env, capture_output=True, timeout=30)
            try:
                self.wait_idle(10)
            except (AssertionError, subprocess.TimeoutExpired):
                pass
        super().stop()

    def wait_idle(self, timeout: float = 60) -> None:
        """Waits until every Windows program of the prefix has ended and the Wine
        server has written the registry to the prefix's .reg files and gone."""
        try:
            subprocess.run(["wineserver", "--wait"], env=self.env, capture_output=True, timeout=timeout * sess.time_scale)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"Windows programs of {self.prefix} still running after {timeout} s: "
                                 f"{self.wine_processes()}") from None

    def restart(self, timeout: float = 120) -> None:
        """What Windows does at a restart (wineboot --restart): among other things the
        file operations left for it (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT)."""
        self.wait_idle(timeout)
        r = subprocess.run(["wineboot", "--restart"], env=self.env, capture_output=True, timeout=timeout * sess.time_scale)
        if r.returncode != 0:
            raise AssertionError(f"wineboot --restart ended with status {r.returncode}: {r.stderr.decode(errors='replace')}")
        self.wait_idle(timeout)

    def wine_processes(self) -> list[str]:
        """The command lines of the processes that run in this prefix (for messages)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                env = Path(f"/proc/{entry}/environ").read_bytes().split(b"\0")
                cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
                if f"WINEPREFIX={self.prefix}".encode() in env and (b".exe" in cmdline.lower()
                                                                       or b"wine" in cmdline):
                    found.append(cmdline.replace(b"\0", b" ").decode(errors="replace").strip())
            except OSError:
                continue
        return found

    def wine(self, *args, timeout: float = 120, cwd=None) -> subprocess.CompletedProcess:
        """Runs a Windows program to its end; its status, stdout and stderr."""
        return subprocess.run(["wine", *[str(a) for a in args]], env=self.env, capture_output=True, cwd=cwd,
                              timeout=timeout * sess.time_scale)

    def drive_c(self) -> Path:
        return self.prefix / "drive_c"


class WineGame(player.Game):
    """leapwick.exe under Wine: argv is the .exe (and its arguments), run with wine
    from cwd (the game is then the process started, and its status is wine's);
    or, with via_start, a Windows path (a Start-menu shortcut) that `wine start`
    opens as the Start menu would. The shell hands no process back for a
    shortcut, so the game is then found by its window's class, followed by the
    pid its window names, and its status is not known."""

    def __init__(self, session: WineSession, argv: Sequence, cwd: Path, log_dir: Path,
                 art: Optional[Path] = None, via_start: bool = False):
        wine_argv = ["wine", "start", *argv] if via_start else ["wine", *argv]
        super().__init__(session, wine_argv, cwd, log_dir, art=art)
        self.via_start = via_start

    def game_windows(self) -> list[int]:
        """The visible top-level windows of the game's process (the game window,
        and the file dialog while it is open)."""
        return self.x.windows("--pid", self.pid)

    def find_window(self, timeout: float = 30) -> "WineGame":
        deadline = deadline_in(timeout)
        while True:
            if self.via_start:
                found = self.x.windows("--class", WINDOW_CLASS)
                if len(found) > 1:
                    raise AssertionError(f"more than one window of the class {WINDOW_CLASS}: {found}")
                if found:
                    # From now on the game is the process that shows this window.
                    self.pid = int(self.x.run("xdotool", "getwindowpid", found[0]).strip())
                    self.proc = None
            else:
                found = self.game_windows()
                if not self.running():
                    raise player.GameExited(f"the game ended (status {self.returncode()}) before showing a "
                                            f"window; stderr: {self.stderr_path}: {self.stderr()}")
            if found:
                self.window = found[0]
                return self
            if time.monotonic() > deadline:
                raise AssertionError(f"no game window within {timeout} s; stderr: {self.stderr_path}")
            time.sleep(0.05)

    def start(self, timeout: float = 30) -> "WineGame":
        return self.launch().find_window(timeout)

    def wait_exit(self, timeout: float = 5) -> Optional[int]:
        """The game's exit status once it has ended (None: started through the shell, not known)."""
        if self.proc is not None:
            return super().wait_exit(timeout)
        deadline = deadline_in(timeout)
        while self.running():
            if time.monotonic() > deadline:
                shot = self.save_last("still-running")
                raise AssertionError(f"the game did not end within {timeout} s; last screenshot {shot}")
            time.sleep(0.05)
        return None

    def helper(self) -> Optional[int]:
        return None

    def dialog(self) -> list[int]:
        """The file dialog while it is open: the game process's other visible window."""
        return [w for w in self.game_windows() if w != self.window]

    def _dialog_text(self) -> Optional[bytes]:
        """What the dialog's focused field holds, selected (Home, Shift+End: the
        field is a plain edit control, which has no Ctrl+A), copied to the
        Windows clipboard and read from the X one; None while nothing is there."""
        self.x.xdo("key", "--clearmodifiers", "Home", "shift+End", "ctrl+c")
        r = subprocess.run(self.x.command(["xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"]),
                           env=self.x.env, capture_output=True, timeout=5 * sess.time_scale)
        return r.stdout if r.returncode == 0 else None

    def _confirm(self, dlg: int, key: str, while_open=None, timeout: float = 20) -> None:
        """Presses key once in the dialog and waits for it to close. Once only: a
        second Return that reached the game after the dialog closed would start it."""
        self.x.xdo("windowfocus", "--sync", dlg)
        self.x.xdo("key", "--clearmodifiers", key)
        deadline = deadline_in(timeout)
        while self.dialog():
            if while_open:
                while_open()
            if time.monotonic() > deadline:
                still = self.dialog()
                self.fail(f"the file dialog did not close within {timeout} s of {key}",
                          self.x.grab(still[0]) if still else None)
            time.sleep(0.05)

    def cancel_dialog(self, dlg: int) -> None:
        self._confirm(dlg, "Escape")

    def choose_file(self, dlg: int, path: str, while_open=None) -> None:
        """Types the Windows form of a Linux path into the dialog's file name field
        (which has the focus when the dialog opens) and confirms it with Return,
        once the field holds exactly that path."""
        typed = path if path[1:3] == ":\\" else windows_path(path)
        want = typed.encode()
        got = None
        for attempt in range(1, 4):
            self.x.xdo("windowactivate", "--sync", dlg)
            self.x.xdo("windowfocus", "--sync", dlg)
            self.x.xdo("key", "--clearmodifiers", "Home", "shift+End", "BackSpace")
            self.x.xdo("type", "--delay", 5, typed)
            deadline = deadline_in(3)
            while time.monotonic() < deadline:
                got = self._dialog_text()
                if got == want:
                    self._confirm(dlg, "Return", while_open)
                    return
                time.sleep(0.1)
            log.warning("the dialog's file name field holds %r, not %r; typing the path again (%d of 3)",
                        got, want, attempt + 1)
        self.fail(f"the file dialog's file name field never held {typed!r} (last {got!r})", self.x.grab(dlg))
