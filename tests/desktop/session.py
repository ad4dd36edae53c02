"""Display sessions for running the real Leapwick: a private X server with a
window manager, the environment its programs get, and the tools (xdotool,
xclip, xprop) that act on it.

Every suite, the packaging tests and the whole-process benchmark start their
desktop here. Each desktop has a D-Bus session bus of its own, as every real
desktop does (SessionBus), and whatever it started ends with it: stop() ends
every process that still carries the session's mark (SESSION_MARK) in its
environment. A session is used through a small interface, so another kind of
desktop (a headless Wayland compositor running its own user) can stand in:

    start() / stop()          bring the desktop up and take it down (also a context manager)
    env                       the environment for programs shown on it (the game)
    popen(argv, **kw)         start a program on the desktop, as the session's user
    run(*argv)                run a tool to its end there (xdotool, xclip, xprop ...), its stdout
    xdo(*args)                run(\"xdotool\", ...)
    windows(*search)          visible windows matching an `xdotool search`
    grab(window, box=None)    the window's pixels as an RGB picture (box: a part of it)
    presents(window)          a counter of the window's presented frames (DAMAGE events)
    pid_of(proc)              the pid of the program a popen() started (not a wrapper's)

Every deadline goes through deadline_in(), which time_scale stretches for a
game run slowly on purpose (sanitisers, valgrind); LEAPWICK_TIME_SCALE sets it.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import logging
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Optional

from PIL import Image

import procs

log = logging.getLogger("desktop")

# Stretches every deadline (not the spans a test watches the screen for).
time_scale = float(os.environ.get("LEAPWICK_TIME_SCALE") or 1.0)


def deadline_in(seconds: float) -> float:
    return time.monotonic() + seconds * time_scale


def wait_until(what: str, check: Callable[[], object], timeout: float = 10, step: float = 0.03):
    """Polls check() until it gives something true, which it returns; fails after timeout."""
    deadline = deadline_in(timeout)
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not seen within {timeout * time_scale:.1f} s")
        time.sleep(step)


def kill_group(proc: Optional[subprocess.Popen], grace: float = 3.0) -> Optional[int]:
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


_PR_SET_PDEATHSIG = 1


def die_with_parent() -> None:
    """For preexec_fn: runs in the child between fork and exec, so that if the
    test process dies, even by SIGKILL, the kernel ends the child too."""
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def children(pid: int) -> list[int]:
    """The live child processes of pid."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[1] == str(pid) and fields[0] != "Z":
            out.append(int(entry))
    return out


def read_line(fd: int, what: str, timeout: float = 20) -> str:
    """The first line a starting program writes to the pipe fd (its display
    number, its bus address), which is closed afterwards; fails after timeout
    or when the pipe closes first (the program stopped)."""
    data = b""
    deadline = deadline_in(timeout)
    try:
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                raise RuntimeError(f"{what}: nothing said in time")
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(f"{what}: stopped before saying it")
            data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


# Every program a session starts carries this variable, set to the session's
# folder, in its environment; stop() ends any that is still running.
SESSION_MARK = "LEAPWICK_DESKTOP_SESSION"


class SessionBus:
    """A D-Bus session bus of the desktop's own, in its runtime folder, as a
    desktop has (systemd's is $XDG_RUNTIME_DIR/bus). Without one, SDL and GLib
    ask dbus-launch to autolaunch a daemon (where dbus-x11 is installed), which
    outlives the program that asked and its whole session."""

    def __init__(self, runtime: Path, log_path: Path):
        self.socket = runtime / "bus"
        self.log_path = log_path
        self.proc: Optional[subprocess.Popen] = None
        self.address = ""

    def start(self, env: dict[str, str]) -> str:
        """Starts dbus-daemon (a child of ours, in its own process group) with
        env, which its activated services get too; returns the bus's address."""
        # A socket's path holds at most 107 bytes; a deep folder gets one in /tmp.
        listen = f"unix:path={self.socket}" if len(os.fsencode(self.socket)) < 100 else "unix:tmpdir=/tmp"
        read_end, write_end = os.pipe()
        with open(self.log_path, "wb") as out:
            self.proc = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog", f"--address={listen}",
                 f"--print-address={write_end}"],
                env=env, pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                start_new_session=True, preexec_fn=die_with_parent)
        os.close(write_end)
        self.address = read_line(read_end, f"dbus-daemon giving its address (see {self.log_path})")
        return self.address

    def stop(self) -> None:
        kill_group(self.proc)
        self.proc = None


def private_environment(root: Path, display: str) -> dict[str, str]:
    """The environment of programs on a private display: their own home and
    runtime folder, GTK on X11 and quiet, nothing of the caller's desktop (its
    session bus neither: the session adds its own)."""
    home, runtime = root / "home", root / "runtime"
    for d in (home / ".cache", home / ".config", home / ".local/share", runtime):
        d.mkdir(parents=True, exist_ok=True)
    runtime.chmod(0o700)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("SDL_", "XDG_", "GTK_", "GDK_", "DBUS_", "WAYLAND_", "XAUTHORITY", "SESSION_MANAGER",
                                "DISPLAY"))}
    env.update(home_environment(home, runtime))
    env.update({"DISPLAY": display, "GDK_BACKEND": "x11", "LC_ALL": "C.UTF-8"})
    return env


def home_environment(home: Path, runtime: Path) -> dict[str, str]:
    """A private home and runtime folder, so GTK neither writes into the real
    home nor floods the log."""
    return {
        "HOME": str(home),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_RUNTIME_DIR": str(runtime),
        "GSETTINGS_BACKEND": "memory",
        "NO_AT_BRIDGE": "1",
        # Where gvfs is installed (most desktops), GIO would have the session's
        # bus start its daemons, and gvfsd-fuse mount a folder in the runtime
        # folder: the dialog here works on local files only.
        "GIO_USE_VFS": "local",
    }


# --- reading pixels in process ----------------------------------------------------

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
    but without starting a program for every screenshot: the suites poll the
    screen often, and on a two-core machine that cost slows the game they watch."""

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
        # note nothing, and let the call report failure.
        self._on_error = _X_ERROR_HANDLER(lambda dpy, event: 0)
        x11.XSetErrorHandler(self._on_error)
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display} to read windows")

    def grab(self, window: int, box: Optional[tuple[int, int, int, int]] = None) -> Optional[Image.Image]:
        """The window's pixels (box: left, top, right, bottom of a part); None when it cannot be read."""
        if box is None:
            root, border, depth = ctypes.c_ulong(), ctypes.c_uint(), ctypes.c_uint()
            x, y, w, h = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint()
            if not self.x11.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                         ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
                return None
            box = (0, 0, w.value, h.value)
        left, top, right, bottom = box
        ximage = self.x11.XGetImage(self.dpy, window, left, top, right - left, bottom - top, self.ALL_PLANES,
                                    self.ZPIXMAP)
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


class Presents:
    """Counts a window's DAMAGE events: one per presented frame (the window's
    surface is put to the screen whole), and keeps their server times (ms).
    count() takes in every event the server sent before it was called."""

    def __init__(self, display: str, window: int):
        from Xlib import display as xdisplay
        from Xlib.ext import damage
        self._d = xdisplay.Display(display)
        if not self._d.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._d.damage_query_version()
        self._event = self._d.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
        self._d.create_resource_object("window", window).damage_create(damage.DamageReportRawRectangles)
        self._d.sync()
        self._n = 0
        self.times: list[int] = []

    def count(self) -> int:
        self._d.sync()
        while self._d.pending_events():
            event = self._d.next_event()
            if event.type == self._event:
                self._n += 1
                self.times.append(event.timestamp)
        return self._n

    def close(self) -> None:
        self._d.close()


# --- sessions -----------------------------------------------------------------------

class Session:
    """What every desktop offers the drivers. Subclasses start the real thing."""

    user: Optional[str] = None       # None: programs run as this process's user
    window_manager = True            # False: bare X, focus set directly, no WM_DELETE_WINDOW by wmctrl

    def __init__(self, root: Optional[Path] = None):
        self._own_root = root is None
        self.root = Path(root) if root else Path(tempfile.mkdtemp(prefix="leapwick-desktop-"))
        self.display = ""
        self.env: dict[str, str] = {}
        self.reader: Optional[XReader] = None
        self.bus: Optional[SessionBus] = None
        # The entry every program of this session has in its environment.
        self.mark = f"{SESSION_MARK}={self.root.resolve()}"

    def end_leftovers(self) -> None:
        """Ends whatever the session started that is still running (a game's
        stray child, a service its bus started), saying so in the log."""
        left = procs.marked(self.mark)
        if left:
            log.warning("ending %d process(es) the session left running: %s", len(left),
                        ", ".join(f"{pid} {procs.command(pid)}" for pid in left))
            procs.end(left)

    def start(self) -> "Session":
        raise NotImplementedError

    def stop(self) -> None:
        raise NotImplementedError

    def __enter__(self) -> "Session":
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc) -> None:
        self.stop()

    def command(self, argv: list[str]) -> list[str]:
        """argv as run on this desktop (a session of another user wraps it)."""
        return list(argv)

    def popen(self, argv: list[str], env: Optional[dict] = None, **kw) -> subprocess.Popen:
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("start_new_session", True)
        kw.setdefault("preexec_fn", die_with_parent)
        return subprocess.Popen(self.command([str(a) for a in argv]), env=env or self.env, **kw)

    def pid_of(self, proc: subprocess.Popen) -> int:
        return proc.pid

    def servers(self) -> dict[str, int]:
        """The processes that serve the game's window (name: pid): what a
        window that keeps presenting costs besides the game itself."""
        return {}

    def run(self, *args, timeout: float = 10, check: bool = True, input: Optional[bytes] = None) -> str:
        argv = [str(a) for a in args]
        r = subprocess.run(self.command(argv), env=self.env, capture_output=True, timeout=timeout * time_scale,
                           input=input)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def xdo(self, *args, timeout: float = 10) -> str:
        return self.run("xdotool", *args, timeout=timeout)

    def windows(self, *search) -> list[int]:
        out = self.run("xdotool", "search", "--onlyvisible", *search, check=False)
        return [int(x) for x in out.split()]

    # The pixels and the presents of a window, through the session's X reader
    # (`reader`, opened by start() on `display`).
    def grab(self, window: int, box=None) -> Image.Image:
        img = self.reader.grab(window, box)
        if img is None:
            raise AssertionError(f"could not read window {window:#x} (gone?)")
        return img

    def presents(self, window: int) -> Presents:
        return Presents(self.display, window)

    def request_close(self, window: int) -> None:
        """A close request (WM_DELETE_WINDOW) through the window manager, as the title bar's close button sends."""
        self.run("wmctrl", "-i", "-c", hex(window))


# The game window at the left, dialogs (the GTK file chooser, about 1100 x 820)
# to its right, so the game can be read while one is open. The dialog is
# matched by its window type, whatever class the helper gives it: a dialog of
# the game's own class, transient for the game window, lands there too.
GAME_X, DIALOG_X = 0, 960


def openbox_rc(game_x: int = GAME_X, dialog_x: int = DIALOG_X, game_class: str = "leapwick") -> str:
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <applications>
    <application class="{game_class}" type="normal">
      <position force="yes"><x>{game_x}</x><y>0</y></position>
    </application>
    <application type="dialog">
      <position force="yes"><x>{dialog_x}</x><y>0</y></position>
    </application>
  </applications>
</openbox_config>
"""


class XvfbSession(Session):
    """A private Xvfb (it picks a free display itself) at 24 bits, with openbox
    placing the game and its dialogs apart (window_manager=False: bare X)."""

    game_class = "leapwick"          # the game window's WM_CLASS, which openbox places

    def __init__(self, root: Optional[Path] = None, size: tuple[int, int] = (2100, 1000),
                 window_manager: bool = True):
        super().__init__(root)
        self.size = size
        self.window_manager = window_manager
        self.xvfb: Optional[subprocess.Popen] = None
        self.wm: Optional[subprocess.Popen] = None
        self.logs = self.root / "logs"

    def start(self) -> "XvfbSession":
        self.logs.mkdir(parents=True, exist_ok=True)
        read_end, write_end = os.pipe()
        w, h = self.size
        mark_name, mark_value = self.mark.split("=", 1)
        with open(self.logs / "xvfb.log", "wb") as out:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp", "-noreset"],
                env=dict(os.environ, **{mark_name: mark_value}), pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=out, stderr=out, start_new_session=True, preexec_fn=die_with_parent)
        os.close(write_end)
        self.display = ":" + read_line(read_end, f"Xvfb giving its display number (see {self.logs / 'xvfb.log'})")
        self.env = private_environment(self.root, self.display)
        self.env[mark_name] = mark_value
        self.bus = SessionBus(self.root / "runtime", self.logs / "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.start(self.env)
        if self.window_manager:
            rc = self.root / "openbox-rc.xml"
            rc.write_text(openbox_rc(game_class=self.game_class))
            with open(self.logs / "openbox.log", "wb") as out:
                self.wm = self.popen(["openbox", "--sm-disable", "--config-file", str(rc)], stdout=out, stderr=out)
            wait_until("openbox managing the screen", lambda: self.wm.poll() is not None or subprocess.run(
                ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0, timeout=20)
            if self.wm.poll() is not None:
                raise RuntimeError(f"openbox stopped; see {self.logs / 'openbox.log'}")
        # No quiet fallback: a suite that cannot read the screen fails here.
        self.reader = XReader(self.display)
        return self

    def servers(self) -> dict[str, int]:
        return {"Xvfb": self.xvfb.pid} if self.xvfb else {}

    def stop(self) -> None:
        if self.reader:
            self.reader.close()
            self.reader = None
        kill_group(self.wm)
        if self.bus:
            self.bus.stop()
        kill_group(self.xvfb)
        self.wm = self.xvfb = self.bus = None
        self.end_leftovers()
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)



class Clipboard:
    """Owns the CLIPBOARD selection with xclip.

    One xclip answers for one target, and each new owner replaces the last, so
    the text is offered as UTF8_STRING first and then, staying, as the
    "text/plain;charset=utf-8" that the game asks for."""

    TARGETS = ("UTF8_STRING", "text/plain;charset=utf-8")

    def __init__(self, session: Session):
        self.session = session
        self.owners: list[subprocess.Popen] = []

    def set(self, data: bytes) -> None:
        self.clear()
        for target in self.TARGETS:
            p = self.session.popen(["xclip", "-selection", "clipboard", "-t", target, "-i"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.stdin.write(data)
            p.stdin.close()
            self.owners.append(p)
            wait_until(f"xclip owning the clipboard for {target}", lambda: self.read(target) == data, timeout=5)

    def read(self, target: str = "UTF8_STRING", selection: str = "clipboard") -> Optional[bytes]:
        r = subprocess.run(self.session.command(["xclip", "-selection", selection, "-t", target, "-o"]),
                           env=self.session.env, capture_output=True, timeout=5 * time_scale)
        return r.stdout if r.returncode == 0 else None

    def clear(self) -> None:
        for p in self.owners:
            kill_group(p, grace=1)
        self.owners.clear()
