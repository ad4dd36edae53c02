"""A headless Wayland desktop for the end-to-end tests: sway with XWayland.

SwaySession starts sway on wlroots' headless backend with the pixman renderer
and no input devices, and XWayland beside it, for the programs of the user
running the tests. Programs started with the session's env see what they would
see on a Wayland desktop (WAYLAND_DISPLAY and XWayland's DISPLAY both set). X
programs are driven through XTEST on XWayland (xdotool) and read back from it;
native Wayland windows are found in sway's tree and read back with grim.

Sway refuses to run as root, and XWayland refuses the X clients of any other
user than the one who started it (root included). So a lane run by root runs
the whole test process as an ordinary user made for it: `as_test_user()` (or
`sway.py as-user ... -- CMD`, used by the build) creates that user, copies the
game and the tests where it can read them, runs the command with
`runuser -u USER --`, and copies the results back.
"""
from __future__ import annotations

import argparse
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Optional

import session as sess
from session import Session, XReader, deadline_in, kill_group, wait_until

TEST_USER = "leapwick-test"
OUTPUT_SIZE = (2100, 1000)

# Every window floats (sway would tile the game's fixed-size window otherwise),
# without borders, the game at the left and any dialog at the right, as on the
# X desktop, so the game can be read while its dialog is open. A request to
# activate a window (xdotool windowactivate) gives it the focus, as on the
# usual desktops, instead of only marking it urgent.
CONFIG = """\
xwayland enable
output HEADLESS-1 mode {w}x{h} position 0 0
default_border none
default_floating_border none
focus_on_window_activation focus
for_window [title=".*"] floating enable
for_window [app_id=".*"] floating enable
for_window [shell="xwayland" window_type="normal"] move position {gx} 0
for_window [shell="xdg_shell" app_id="(?i)leapwick"] move position {gx} 0
for_window [window_type="dialog"] move position {dx} 0
for_window [shell="xdg_shell" app_id="(?i)leapwick-gtk-helper"] move position {dx} 0
exec env -0 > {envfile}.part && mv {envfile}.part {envfile}
"""

# What a session's programs inherit from the test process; the rest is set here.
# LEAPWICK_TEST_RUN marks every process of one run of scripts/test, which
# looks for any left running at its end.
KEEP = ("PATH", "LANG", "LC_ALL", "TERM", "PYTHONDONTWRITEBYTECODE", "LEAPWICK_TIME_SCALE", "ASAN_OPTIONS",
        "LSAN_OPTIONS", "UBSAN_OPTIONS", "LEAPWICK_TEST_RUN")


class SwaySession(Session):
    """A headless sway with XWayland for the current user (who must not be
    root), and the environment its programs get: the desktop interface of
    session.Session, plus what sway itself shows (views) and its pixels (grab_output)."""

    kind = "sway"

    def __init__(self, root: Optional[Path] = None, size: tuple[int, int] = OUTPUT_SIZE):
        super().__init__(root)
        self.size = size
        self.sway: Optional[subprocess.Popen] = None
        self.wayland_display = ""
        self.logs = self.root / "logs"

    # --- start and stop ------------------------------------------------------

    def start(self) -> "SwaySession":
        if os.geteuid() == 0:
            raise RuntimeError("sway does not run as root: run the tests as an ordinary user "
                               "(tests/desktop/sway.py as-user ... does that)")
        home, runtime = self.root / "home", self.root / "runtime"
        for d in (self.logs, home / ".cache", home / ".config", home / ".local/share", runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        envfile = self.root / "session-env"
        if any(c.isspace() or c in "'\"\\;$`" for c in str(envfile)):
            raise RuntimeError(f"the session's folder needs a plain path: {self.root}")
        envfile.unlink(missing_ok=True)
        config = self.root / "sway.config"
        w, h = self.size
        config.write_text(CONFIG.format(w=w, h=h, gx=sess.GAME_X, dx=sess.DIALOG_X, envfile=envfile))
        base = {k: v for k, v in os.environ.items() if k in KEEP}
        base.update(sess.home_environment(home, runtime))
        base["LC_ALL"] = os.environ.get("LC_ALL", "C.UTF-8")
        mark_name, mark_value = self.mark.split("=", 1)
        base[mark_name] = mark_value
        # The session's bus first: sway hands its address on to every program it starts.
        self.bus = sess.SessionBus(runtime, self.logs / "dbus.log")
        base["DBUS_SESSION_BUS_ADDRESS"] = self.bus.start(base)
        sway_env = dict(base, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        with open(self.logs / "sway.log", "wb") as log:
            self.sway = subprocess.Popen(["sway", "-c", str(config)], env=sway_env, cwd=self.root,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         start_new_session=True, preexec_fn=sess.die_with_parent)
        # The config's exec line writes the environment sway gives its programs:
        # the sockets of sway's IPC, of Wayland and of XWayland.
        deadline = deadline_in(20)
        session_env = None
        while session_env is None:
            if self.sway.poll() is not None:
                raise RuntimeError(f"sway stopped (status {self.sway.returncode}); see {self.logs / 'sway.log'}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"sway gave no session in time; see {self.logs / 'sway.log'}")
            try:
                session_env = dict(v.split("=", 1) for v in envfile.read_text().split("\0") if "=" in v)
            except OSError:
                time.sleep(0.05)
        if not session_env.get("DISPLAY"):
            raise RuntimeError(f"sway started no XWayland (no DISPLAY); see {self.logs / 'sway.log'}")
        self.display = session_env["DISPLAY"]
        self.wayland_display = session_env["WAYLAND_DISPLAY"]
        self.env = dict(base, DISPLAY=self.display, WAYLAND_DISPLAY=self.wayland_display,
                        SWAYSOCK=session_env["SWAYSOCK"], XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="sway")
        # XWayland starts at its first client; wait until it answers.
        wait_until(f"XWayland on {self.display} answering (see {self.logs / 'sway.log'})",
                   lambda: self.run("xdotool", "getdisplaygeometry", check=False, timeout=20).strip(), timeout=20,
                   step=0.1)
        # No quiet fallback: a suite that cannot read the screen fails here.
        self.reader = XReader(self.display)
        return self

    def servers(self) -> dict[str, int]:
        found = {"sway": self.sway.pid} if self.sway else {}
        # wlroots starts XWayland through a double fork: it is nobody's child; it
        # is known by its display on its command line.
        for entry in os.listdir("/proc"):
            try:
                argv = Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0") if entry.isdigit() else []
            except OSError:
                continue
            if argv and Path(argv[0].decode(errors="replace")).name == "Xwayland" and \
                    self.display.encode() in argv[1:]:
                found["Xwayland"] = int(entry)
        return found

    def stop(self) -> None:
        if self.reader:
            self.reader.close()
            self.reader = None
        if self.sway is not None and self.sway.poll() is None:
            # sway ends XWayland and its clients' connections on the way out.
            subprocess.run(["swaymsg", "exit"], env=self.env, capture_output=True, timeout=10)
            try:
                self.sway.wait(5)
            except subprocess.TimeoutExpired:
                pass
        kill_group(self.sway)
        if self.bus:
            self.bus.stop()
        self.sway = self.bus = None
        self.end_leftovers()
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- the desktop interface -----------------------------------------------

    def request_close(self, window: int) -> None:
        """A close request for an X window, as the title bar's close button sends
        (sway's kill asks politely: WM_DELETE_WINDOW)."""
        self.swaymsg(f"[id={window}]", "kill")

    def focus(self, window: int) -> None:
        """Keyboard focus to an X window. XWayland's window manager takes back a
        focus that one program gives another program's window, so sway is asked."""
        self.swaymsg(f"[id={window}]", "focus")

    # --- what sway shows -----------------------------------------------------

    def swaymsg(self, *args: str, timeout: float = 10) -> str:
        return self.run("swaymsg", *args, timeout=timeout)

    def views(self) -> list[dict]:
        """Every window in sway's tree (X11 on XWayland and native Wayland), each with
        its shell ("xwayland" or "xdg_shell"), pid, app_id or X11 class, rect and focus."""
        tree = json.loads(self.swaymsg("-t", "get_tree", "--raw"))
        found = []

        def walk(node):
            if node.get("pid"):
                props = node.get("window_properties") or {}
                found.append({
                    "shell": node.get("shell"), "pid": node["pid"], "name": node.get("name"),
                    "app_id": node.get("app_id"), "class": props.get("class"),
                    "x11_window": node.get("window"), "window_type": props.get("window_type"),
                    "transient_for": props.get("transient_for"),
                    "rect": node["rect"], "focused": node.get("focused", False),
                })
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def grab_output(self, path: Path, geometry: Optional[tuple[int, int, int, int]] = None) -> Path:
        """The output's pixels (or a part: x, y, w, h) as a PNG, through grim."""
        args = ["grim"]
        if geometry:
            x, y, w, h = geometry
            args += ["-g", f"{x},{y} {w}x{h}"]
        self.run(*args, path, timeout=20)
        return path


class WaylandClipboard:
    """Owns the Wayland clipboard with wl-copy, as a native Wayland program does.

    It offers "text/plain;charset=utf-8" (the type the game asks for) and keeps
    running until cleared. sway hands the selection on to XWayland, where X
    programs (the game on XWayland) read it."""

    TYPE = "text/plain;charset=utf-8"

    def __init__(self, session: SwaySession):
        self.session = session
        self.owner: Optional[subprocess.Popen] = None

    def set(self, data: bytes) -> None:
        self.clear()
        self.owner = self.session.popen(["wl-copy", "--foreground", "--type", self.TYPE], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owner.stdin.write(data)
        self.owner.stdin.close()
        # Owned once wl-paste reads it back (through Wayland) and xclip does too
        # (through XWayland, where the game reads it).
        def read(*argv):
            r = subprocess.run(self.session.command(list(argv)), env=self.session.env, capture_output=True,
                               timeout=5 * sess.time_scale)
            return r.stdout if r.returncode == 0 else None

        def owned():
            return (read("wl-paste", "--no-newline", "--type", self.TYPE) == data
                    and read("xclip", "-selection", "clipboard", "-t", self.TYPE, "-o") == data)
        wait_until("wl-copy owning the clipboard, and XWayland offering it", owned, timeout=5, step=0.05)

    def clear(self) -> None:
        kill_group(self.owner, grace=1)
        self.owner = None
        # A clipboard without owner: wl-copy --clear leaves nobody holding it.
        self.session.run("wl-copy", "--clear", check=False)


# --- running a command as the test user --------------------------------------

def ensure_test_user(name: str = TEST_USER) -> pwd.struct_passwd:
    """The ordinary user the Wayland lane runs as, created once on this machine."""
    try:
        return pwd.getpwnam(name)
    except KeyError:
        pass
    r = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", "--comment", "Leapwick end-to-end tests", name],
                       capture_output=True, text=True)
    try:
        return pwd.getpwnam(name)
    except KeyError:
        raise RuntimeError(f"could not create the user {name}: {r.stderr.strip()}") from None


def _chown_tree(path: Path, uid: int, gid: int) -> None:
    os.chown(path, uid, gid)
    for top, dirs, files in os.walk(path):
        for n in dirs + files:
            os.chown(os.path.join(top, n), uid, gid, follow_symlinks=False)


GAME_FILES = ("leapwick", "leapwick-gtk-helper", "imgs")


def as_test_user(build: Path, tests: Path, out: Path, command: list[str], user: str = TEST_USER) -> int:
    """Runs command as an ordinary user, with the game's build and the tests where
    that user can read them. In command, {build}, {tests} and {out} stand for the
    copies the user sees. Run by anyone else than root, it runs command as is."""
    build, tests, out = Path(build).resolve(), Path(tests).resolve(), Path(out).resolve()
    if os.geteuid() != 0:
        out.mkdir(parents=True, exist_ok=True)
        return subprocess.call([a.format(build=build, tests=tests, out=out) for a in command])
    pw = ensure_test_user(user)
    # XWayland makes its socket there; a user cannot create it with the right mode.
    x11 = Path("/tmp/.X11-unix")
    x11.mkdir(exist_ok=True)
    x11.chmod(0o1777)
    stage = Path(tempfile.mkdtemp(prefix="leapwick-wayland-"))
    try:
        stage.chmod(0o755)
        s_build, s_tests, s_out = stage / "build", stage / "tests", stage / "out"
        s_build.mkdir()
        for name in GAME_FILES:
            src = build / name
            if src.is_dir():
                shutil.copytree(src, s_build / name)
            elif src.exists():
                shutil.copy2(src, s_build / name)
        shutil.copytree(tests, s_tests, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        s_out.mkdir()
        _chown_tree(stage, pw.pw_uid, pw.pw_gid)
        env = {k: v for k, v in os.environ.items() if k in KEEP}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        env.update({"HOME": str(stage), "USER": user, "LOGNAME": user, "PYTHONDONTWRITEBYTECODE": "1"})
        args = [a.format(build=s_build, tests=s_tests, out=s_out) for a in command]
        status = subprocess.call(["runuser", "-u", user, "--", "env", "-i",
                                  *[f"{k}={v}" for k, v in env.items()], *args], cwd=stage)
        shutil.rmtree(out, ignore_errors=True)
        # Results only: the sessions' sockets stay behind.
        shutil.copytree(s_out, out, symlinks=True,
                        ignore=lambda d, names: [n for n in names if not (os.path.isdir(os.path.join(d, n))
                                                                          or os.path.isfile(os.path.join(d, n)))])
        if status != 0:
            print(f"sway.py: the evidence named above under {s_out} is kept in {out}", file=sys.stderr)
        return status
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def main(argv: Optional[list[str]] = None) -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    a = sub.add_parser("as-user", help="run a command as the test user, with the game and the tests copied for it")
    a.add_argument("--build", required=True, help="the build folder holding leapwick, its helper and imgs/")
    a.add_argument("--tests", required=True, help="the tests folder")
    a.add_argument("--out", required=True, help="where the command's {out} is copied back to")
    a.add_argument("--user", default=TEST_USER)
    a.add_argument("command", nargs=argparse.REMAINDER, help="-- CMD ARGS... ({build}, {tests}, {out} replaced)")
    args = p.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        p.error("no command given")
    return as_test_user(Path(args.build), Path(args.tests), Path(args.out), command, args.user)


if __name__ == "__main__":
    sys.exit(main())
