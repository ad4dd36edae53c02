"""Drives the real Leapwick binary on a private X server.

XSession owns an Xvfb (display chosen by the server itself through -displayfd)
and an openbox that places the game window at the left and the file dialog at
the right, so the game can be read while the dialog is open. Game owns one game
process: it finds the window, reads it back pixel by pixel, and plays it with
xdotool the way a player would (held clicks, held keys, typing into the file
dialog). Every wait polls the screen against a deadline; on timeout it leaves
the last screenshot and names it, with the game's stderr, in the message.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import io
import os
import re
import select
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Optional

from PIL import Image

import screens

SCREEN_SIZE = (2100, 1000)
GAME_X, DIALOG_X = 0, 960

# Focus goes to new windows; the game window sits at the left, the GTK dialog
# (about 1100 x 820) to its right. The dialog carries the game's WM_CLASS, so
# the two are told apart by window type.
OPENBOX_RC = f"""<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <applications>
    <application class="leapwick" type="normal">
      <position force="yes"><x>{GAME_X}</x><y>0</y></position>
    </application>
    <application class="leapwick" type="dialog">
      <position force="yes"><x>{DIALOG_X}</x><y>0</y></position>
    </application>
  </applications>
</openbox_config>
"""

# Where a failing wait leaves its evidence; conftest points it at the current test's folder.
current_out_dir: Path = Path(tempfile.gettempdir()) / "leapwick-e2e-out"

# Stretches every deadline (not the spans a test watches the screen for): for a
# game run slowly on purpose, e.g. under valgrind. conftest's --time-scale sets it.
time_scale = 1.0


def deadline_in(seconds: float) -> float:
    return time.monotonic() + seconds * time_scale


def _kill_group(proc: Optional[subprocess.Popen], grace: float = 3.0) -> Optional[int]:
    """Ends a process started with start_new_session=True, and its children."""
    if proc is None:
        return None
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait(5)
    else:
        # The leader is gone; its children (the GTK helper, a stray xclip) may not be.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    return proc.returncode


class _XImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p),
                ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("f", _XImageFuncs)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XReader:
    """Reads a window's pixels with libX11's XGetImage, as `import -window` does,
    but without starting a program for every screenshot: the suite polls the
    screen often, and on a two-core machine that cost slows the game it watches."""

    ZPIXMAP = 2
    ALL_PLANES = ctypes.c_ulong(-1)

    def __init__(self, display: str):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        # Xlib's own handler ends the program on an error (a window that went away):
        # note the error instead, and let the call report failure.
        self._on_error = _X_ERROR_HANDLER(lambda dpy, event: 0)
        x11.XSetErrorHandler(self._on_error)
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display}")

    def grab(self, window: int) -> Optional[Image.Image]:
        root, border, depth = ctypes.c_ulong(), ctypes.c_uint(), ctypes.c_uint()
        x, y, w, h = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x11.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            return None
        ximage = self.x11.XGetImage(self.dpy, window, 0, 0, w.value, h.value, self.ALL_PLANES, self.ZPIXMAP)
        if not ximage:
            return None
        try:
            im = ximage.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise RuntimeError(f"unexpected X image layout: {im.bits_per_pixel} bpp, byte order {im.byte_order}")
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            return Image.frombuffer("RGB", (im.width, im.height), data, "raw", "BGRX", im.bytes_per_line, 1).copy()
        finally:
            ximage.contents.f.destroy_image(ximage)

    def close(self) -> None:
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


class XSession:
    """A private Xvfb with openbox, and the environment that programs on it get."""

    def __init__(self, root: Path):
        self.root = root
        self.xvfb: Optional[subprocess.Popen] = None
        self.wm: Optional[subprocess.Popen] = None
        self.display = ""
        self.env: dict[str, str] = {}
        self.reader: Optional[XReader] = None

    def start(self) -> "XSession":
        logs = self.root / "logs"
        logs.mkdir(parents=True, exist_ok=True)
        read_end, write_end = os.pipe()
        w, h = SCREEN_SIZE
        with open(logs / "xvfb.log", "wb") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = deadline_in(20)
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(left, 0))
                if not ready:
                    raise RuntimeError(f"Xvfb gave no display number within 20 s; see {logs / 'xvfb.log'}")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb stopped before giving a display; see {logs / 'xvfb.log'}")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = self._environment()

        rc = self.root / "openbox-rc.xml"
        rc.write_text(OPENBOX_RC)
        with open(logs / "openbox.log", "wb") as log:
            self.wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", str(rc)], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        deadline = deadline_in(20)
        while subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline or self.wm.poll() is not None:
                raise RuntimeError(f"openbox did not start; see {logs / 'openbox.log'}")
            time.sleep(0.05)
        try:
            self.reader = XReader(self.display)
        except (OSError, RuntimeError):
            self.reader = None      # screenshots then come from ImageMagick's import
        return self

    def _environment(self) -> dict[str, str]:
        home = self.root / "home"
        runtime = self.root / "runtime"
        for d in (home, home / ".cache", home / ".config", home / ".local/share", runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("SDL_", "XDG_", "GTK_", "GDK_", "DBUS_", "WAYLAND_", "XAUTHORITY"))}
        env.update({
            "DISPLAY": self.display,
            "HOME": str(home),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_RUNTIME_DIR": str(runtime),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LC_ALL": "C.UTF-8",
        })
        env.pop("DISPLAY_FD", None)
        return env

    def run(self, *args: str, timeout: float = 10, check: bool = True, **kw) -> str:
        r = subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout, **kw)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def xdo(self, *args: str, timeout: float = 10) -> str:
        return self.run("xdotool", *args, timeout=timeout)

    def windows(self, *search: str) -> list[int]:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", *search], env=self.env,
                           capture_output=True, timeout=10)
        return [int(x) for x in r.stdout.split()]

    def stop(self) -> None:
        if self.reader:
            self.reader.close()
        _kill_group(self.wm)
        _kill_group(self.xvfb)


class Clipboard:
    """Owns the CLIPBOARD selection with xclip.

    One xclip answers for one target, and each new owner replaces the last, so
    the text is offered as UTF8_STRING first and then, staying, as the
    "text/plain;charset=utf-8" that the game asks for."""

    TARGETS = ("UTF8_STRING", "text/plain;charset=utf-8")

    def __init__(self, x: XSession):
        self.x = x
        self.owners: list[subprocess.Popen] = []

    def set(self, data: bytes) -> None:
        self.clear()
        for target in self.TARGETS:
            p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i"], env=self.x.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
            p.stdin.write(data)
            p.stdin.close()
            self.owners.append(p)
            self._wait_owned(target, data)

    def _wait_owned(self, target: str, data: bytes) -> None:
        deadline = deadline_in(5)
        while time.monotonic() < deadline:
            r = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=self.x.env,
                               capture_output=True, timeout=5)
            if r.returncode == 0 and r.stdout == data:
                return
            time.sleep(0.03)
        raise RuntimeError(f"xclip did not take the clipboard for {target}")

    def clear(self) -> None:
        for p in self.owners:
            _kill_group(p, grace=1)
        self.owners.clear()


class GameExited(AssertionError):
    pass


class Game:
    """One game process on an XSession."""

    def __init__(self, x: XSession, build_dir: Path, workdir: Path, log_dir: Path):
        self.x = x
        self.build_dir = build_dir
        self.workdir = workdir
        self.log_dir = log_dir
        self.proc: Optional[subprocess.Popen] = None
        self.window = 0
        self.last_shot: Optional[Image.Image] = None
        self.shots = 0
        self.stderr_path = log_dir / "game-stderr.txt"
        art = build_dir / "imgs"
        self.art = screens.Art.load(art)

    # --- process -------------------------------------------------------------

    def start(self) -> "Game":
        # Its own working folder, holding only the pictures it reads.
        self.workdir.mkdir(parents=True, exist_ok=True)
        if not (self.workdir / "imgs").exists():
            (self.workdir / "imgs").symlink_to(self.build_dir / "imgs")
        self.log_dir.mkdir(parents=True, exist_ok=True)
        err = open(self.stderr_path, "wb")
        try:
            self.proc = subprocess.Popen([str(self.build_dir / "leapwick")], cwd=self.workdir, env=self.x.env,
                                         stdin=subprocess.DEVNULL, stdout=err, stderr=err, start_new_session=True)
        finally:
            err.close()
        deadline = deadline_in(15)
        while True:
            found = self.x.windows("--pid", str(self.proc.pid))
            if found:
                self.window = found[0]
                return self
            if self.proc.poll() is not None:
                raise GameExited(f"the game ended (status {self.proc.returncode}) before showing a window; "
                                 f"stderr: {self.stderr_path}: {self.stderr()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no game window within 15 s; stderr: {self.stderr_path}")
            time.sleep(0.05)

    def stderr(self) -> str:
        try:
            return self.stderr_path.read_text(errors="replace")[-2000:]
        except OSError:
            return ""

    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout: float = 5) -> int:
        try:
            return self.proc.wait(timeout * time_scale)
        except subprocess.TimeoutExpired:
            shot = self.save_last("still-running")
            raise AssertionError(f"the game did not end within {timeout} s; last screenshot {shot}; "
                                 f"stderr {self.stderr_path}")

    def request_close(self) -> None:
        """WM_DELETE_WINDOW through the window manager, as the title bar's close button sends."""
        if hasattr(self.x, "request_close"):
            self.x.request_close(self.window)
        else:
            self.x.run("wmctrl", "-i", "-c", hex(self.window))

    def terminate(self) -> None:
        os.kill(self.proc.pid, signal.SIGTERM)

    def stop(self) -> Optional[int]:
        # A game in its 3-second error pause handles SIGTERM only afterwards; no need to wait.
        return _kill_group(self.proc, grace=0.3)

    # --- reading the screen ----------------------------------------------------

    def _grab(self, window: int) -> Image.Image:
        if self.x.reader:
            img = self.x.reader.grab(window)
            if img is not None:
                return img
        for attempt in range(3):
            r = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.x.env,
                               capture_output=True, timeout=10)
            if r.returncode == 0 and r.stdout:
                return Image.open(io.BytesIO(r.stdout)).convert("RGB")
            time.sleep(0.05)
        raise AssertionError(f"could not read window {window}: {r.stderr.decode(errors='replace')}")

    def shot(self) -> Image.Image:
        if not self.running():
            raise GameExited(f"the game ended with status {self.proc.returncode}; stderr {self.stderr_path}: "
                             f"{self.stderr()}")
        self.last_shot = self._grab(self.window)
        return self.last_shot

    def save(self, name: str, img: Optional[Image.Image] = None) -> Path:
        current_out_dir.mkdir(parents=True, exist_ok=True)
        path = current_out_dir / f"{name}.png"
        if img is None:
            img = self.last_shot if self.last_shot is not None else self.shot()
        img.save(path)
        return path

    def save_last(self, name: str = "last-screenshot") -> Optional[Path]:
        if self.last_shot is None:
            try:
                self.shot()
            except AssertionError:
                return None
        return self.save(name, self.last_shot)

    def fail(self, message: str, img: Optional[Image.Image] = None) -> None:
        if img is not None:
            self.last_shot = img
        shot = self.save_last()
        raise AssertionError(f"{message}\n  screenshot: {shot}\n  game stderr: {self.stderr_path}")

    def ensure(self, condition, message: str, img: Optional[Image.Image] = None) -> None:
        """assert, keeping the screenshot that shows the fault."""
        if not condition:
            self.fail(message, img)

    def expect(self, img: Image.Image, problem: Optional[str], what: str) -> None:
        """Fails with the screenshot kept when a screen check found a problem."""
        if problem:
            self.fail(f"{what}: {problem}", img)

    def wait_for(self, what: str, check: Callable[[Image.Image], Optional[str]], timeout: float = 8,
                 poke: Optional[Callable[[], None]] = None) -> Image.Image:
        """Polls the window until check(img) finds no problem; returns that screenshot.

        poke, when given, runs between polls (e.g. a mouse nudge on a screen that
        draws only when an event comes)."""
        deadline = deadline_in(timeout)
        problem = "never looked"
        while True:
            img = self.shot()
            problem = check(img)
            if not problem:
                return img
            if time.monotonic() > deadline:
                self.fail(f"{what}: not seen within {timeout} s; last problem: {problem}", img)
            if poke:
                poke()
            time.sleep(0.03)

    def settle(self, part: Callable[[Image.Image], Image.Image], quiet: float = 0.3, timeout: float = 8) -> Image.Image:
        """Waits until part(screenshot) has stayed the same for quiet seconds (the game
        works through queued key presses one frame each); returns that screenshot."""
        deadline = deadline_in(timeout)
        img = self.shot()
        since = time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                self.fail(f"the screen did not settle within {timeout} s", img)
            time.sleep(0.03)
            again = self.shot()
            if part(again) != part(img):
                img, since = again, time.monotonic()
        return img

    def watch(self, seconds: float, check: Callable[[Image.Image], Optional[str]], what: str) -> list:
        """Checks every screenshot over a span of time; fails at the first problem."""
        seen = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            img = self.shot()
            self.expect(img, check(img), what)
            seen.append(img)
            time.sleep(0.03)
        return seen

    # --- input -----------------------------------------------------------------

    def focus(self, window: Optional[int] = None) -> None:
        window = window or self.window
        active = subprocess.run(["xdotool", "getactivewindow"], env=self.x.env, capture_output=True, timeout=5)
        if active.stdout.strip() != str(window).encode():
            self.x.xdo("windowactivate", "--sync", str(window))

    def move(self, x: int, y: int) -> None:
        self.x.xdo("mousemove", "--window", str(self.window), str(x), str(y))

    def nudge(self) -> None:
        """A small mouse motion over the window: an event that makes the setup screen draw."""
        self.shots += 1
        self.move(880 - self.shots % 2, 590)

    def click(self, x: int, y: int, hold: float = 0.12, button: int = 1) -> None:
        """A player's click: the button stays down long enough to be seen as held."""
        self.move(x, y)
        time.sleep(0.03)
        self.x.xdo("mousedown", str(button))
        time.sleep(hold)
        self.x.xdo("mouseup", str(button))

    def key(self, *names: str) -> None:
        self.focus()
        self.x.xdo("key", "--clearmodifiers", *names)

    def type(self, text: str) -> None:
        self.focus()
        self.x.xdo("type", "--delay", "20", text)

    def keydown(self, name: str) -> None:
        self.focus()
        self.x.xdo("keydown", name)

    def keyup(self, name: str) -> None:
        self.x.xdo("keyup", name)

    def hold_key_until(self, name: str, what: str, check, timeout: float = 8, poke=None) -> Image.Image:
        """Holds a key down until the screen passes check (the game reads held keys once a frame)."""
        self.keydown(name)
        try:
            return self.wait_for(what, check, timeout, poke)
        finally:
            self.keyup(name)

    def back_to_setup(self, preview_colour=None) -> Image.Image:
        """Holds B until the setup screen shows (from play or the game-over overlay)."""
        def check(img):
            return screens.setup_problem(img, self.art) or (
                screens.preview_problem(img, self.art, preview_colour) if preview_colour else None)
        return self.hold_key_until("b", "the setup screen while B is held", check, poke=self.nudge)

    # --- setup screen ----------------------------------------------------------------

    def wait_setup(self, what: str = "the setup screen", extra=None, timeout: float = 8) -> Image.Image:
        def check(img):
            return screens.setup_problem(img, self.art) or (extra(img) if extra else None)
        return self.wait_for(what, check, timeout, poke=self.nudge)

    def activate_box(self) -> Image.Image:
        """Clicks into the entry box until its outline shows it active (a click right
        after the file dialog closes may be lost, as for any player)."""
        img = self.shot()
        if not screens.box_active_problem(img) and not screens.setup_problem(img, self.art):
            return img
        for attempt in range(4):
            self.click(*screens.BOX_CLICK)
            try:
                return self.wait_for("the entry box active", screens.box_active_problem, timeout=2)
            except AssertionError:
                if attempt == 3:
                    raise
        raise AssertionError("unreachable")

    def enter_factor(self, text: str) -> None:
        self.activate_box()
        self.type(text)
        self.key("Return")

    # --- the file dialog -----------------------------------------------------------

    def dialog(self) -> list[int]:
        # The dialog presents itself as the game (same WM_CLASS): it is the game's other visible window.
        return [w for w in self.x.windows("--class", "^leapwick$") if w != self.window]

    def open_picker(self) -> int:
        """Clicks the image-choice button; returns the file dialog's window."""
        for attempt in range(3):
            self.click(*self.art.button_centre)
            deadline = deadline_in(10)
            while time.monotonic() < deadline:
                found = self.dialog()
                if found:
                    return found[0]
                time.sleep(0.03)
        self.fail("the file dialog did not open after clicking the image-choice button")
        return 0

    def _close_dialog_with(self, dlg: int, keys: list[str], focused: bool = False) -> None:
        for attempt in range(4):
            if not self.dialog():
                return
            if not focused or attempt:
                self.x.xdo("windowactivate", "--sync", str(dlg))
                self.x.xdo("windowfocus", "--sync", str(dlg))
            self.x.xdo("key", "--clearmodifiers", *keys)
            deadline = deadline_in(2.5)
            while time.monotonic() < deadline:
                if not self.dialog():
                    return
                time.sleep(0.03)
        still = self.dialog()
        self.fail(f"the file dialog did not close after {' '.join(keys)}", self._grab(still[0]) if still else None)

    def choose_file(self, dlg: int, path: str) -> None:
        """Types a full path into the open dialog's location field and confirms it."""
        self.x.xdo("windowactivate", "--sync", str(dlg))
        self.x.xdo("windowfocus", "--sync", str(dlg))
        self.x.xdo("key", "--clearmodifiers", "ctrl+l")
        time.sleep(0.1)
        self.x.xdo("type", "--delay", "2", path)
        # Let the field settle (its completion runs as one types) before confirming.
        time.sleep(0.2)
        self._close_dialog_with(dlg, ["Return"], focused=True)

    def cancel_dialog(self, dlg: int) -> None:
        self._close_dialog_with(dlg, ["Escape"])

    def pick(self, path: Path | str) -> None:
        dlg = self.open_picker()
        self.choose_file(dlg, str(path))

    def pick_cancelled(self) -> None:
        self.cancel_dialog(self.open_picker())

    # --- play ------------------------------------------------------------------

    def wait_play(self, colour, size, what: str = "play", timeout: float = 8) -> Image.Image:
        def check(img):
            return screens.play_problem(img) or screens.runner_problem(img, colour, size)
        return self.wait_for(what, check, timeout)

    def wait_game_over(self, timeout: float = 12) -> Image.Image:
        return self.wait_for("the game-over picture and restart button",
                             lambda img: screens.game_over_problem(img, self.art), timeout)

    def click_restart(self) -> None:
        self.click(*self.art.restart_centre)


def safe_name(nodeid: str) -> str:
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid.split("::", 1)[-1]).strip("_")[:120]
