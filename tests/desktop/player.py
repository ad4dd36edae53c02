"""Plays the real Leapwick on a display session the way a player does.

Game owns one game process (or, with attach(), one started by someone else):
it finds the window, reads it back pixel by pixel, clicks and holds the mouse,
holds keys, types, pastes, and picks a picture through the real GTK file
dialog. Every wait polls the screen against a deadline; on timeout it keeps
the last screenshot and names it, with the game's stderr, in the message. A
click on one of the game's buttons that the game did not see (a click right
after the dialog closes can be lost, as for any player) is made again, and
the log says so.
"""
from __future__ import annotations

import logging
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Optional, Sequence

from PIL import Image

import procs
import screens
import session as sess
from session import Session, deadline_in

log = logging.getLogger("desktop")

# Where a failing wait leaves its evidence; the suites point it at the current test's folder.
evidence_dir: Path = Path(tempfile.gettempdir()) / "leapwick-desktop-out"

Check = Callable[[Image.Image], Optional[str]]

# Every process a game starts carries this variable, unique to the game, in its environment.
GAME_MARK = "LEAPWICK_DESKTOP_GAME"


class GameExited(AssertionError):
    pass


def game_folder(imgs: Path, workdir: Path, copy: bool = False) -> Path:
    """A working folder for the game holding only imgs/ (linked, or a copy to spoil)."""
    workdir.mkdir(parents=True, exist_ok=True)
    dest = workdir / "imgs"
    if not dest.exists():
        if copy:
            shutil.copytree(imgs, dest)
        else:
            dest.symlink_to(imgs)
    return workdir


def safe_name(nodeid: str) -> str:
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid.split("::", 1)[-1]).strip("_")[:120]


class Game:
    """One game on a session.

    argv: the program and its arguments (the build's leapwick, an installed
    launcher); cwd: where it starts (holding imgs/ unless a launcher finds
    them); art: the imgs/ folder whose pictures the screen checks compare
    with (default cwd/imgs); env: instead of the session's environment."""

    def __init__(self, session: Session, argv: Sequence, cwd: Path, log_dir: Path,
                 art: Optional[Path] = None, env: Optional[dict] = None):
        self.x = session
        self.argv = [str(a) for a in argv]
        self.workdir = Path(cwd)
        self.log_dir = Path(log_dir)
        self.art_dir = Path(art) if art else self.workdir / "imgs"
        self.env = env
        self.proc: Optional[subprocess.Popen] = None
        self.pid = 0
        self.window = 0
        self.last_shot: Optional[Image.Image] = None
        self.nudges = 0
        self.stderr_path = self.log_dir / "game-stderr.txt"
        self.mark = ""
        self._art: Optional[screens.Art] = None

    @property
    def art(self) -> screens.Art:
        if self._art is None:
            self._art = screens.Art.load(self.art_dir)
        return self._art

    # --- process -------------------------------------------------------------

    def launch(self) -> "Game":
        """Starts the game, without waiting for its window."""
        assert self.proc is None, "this game was started already"
        self.log_dir.mkdir(parents=True, exist_ok=True)
        # Whatever the game starts inherits this mark, even what leaves its process group.
        self.mark = f"{GAME_MARK}={os.getpid()}.{time.monotonic_ns()}"
        env = dict(self.env or self.x.env)
        env[GAME_MARK] = self.mark.split("=", 1)[1]
        with open(self.stderr_path, "wb") as err:
            self.proc = self.x.popen(self.argv, env=env, cwd=self.workdir, stdout=err, stderr=subprocess.STDOUT)
        self.pid = self.x.pid_of(self.proc)
        return self

    def left_behind(self) -> list[str]:
        """The processes the game started that are still running: in its process
        group (its helper) or not (a daemon it had launched), each as "PID command"."""
        if not self.proc:
            return []

        def in_group(pid: int) -> bool:
            try:
                return os.getpgid(pid) == self.proc.pid
            except OSError:
                return False
        left = {pid for pid in procs.live() if in_group(pid)} | set(procs.marked(self.mark))
        left.discard(self.pid)
        return [f"{pid} {procs.command(pid)}" for pid in sorted(left)]

    def start(self, timeout: float = 15) -> "Game":
        """Starts the game and finds its window."""
        return self.launch().find_window(timeout)

    def find_window(self, timeout: float = 15) -> "Game":
        """Waits for the launched game's window."""
        deadline = deadline_in(timeout)
        while True:
            found = self.x.windows("--pid", self.pid)
            if found:
                self.window = found[0]
                return self
            if not self.running():
                raise GameExited(f"the game ended (status {self.returncode()}) before showing a window; "
                                 f"stderr: {self.stderr_path}: {self.stderr()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no game window within {timeout} s; stderr: {self.stderr_path}")
            time.sleep(0.05)

    def attach(self, pid: int, window: int) -> "Game":
        """Plays a game someone else started (the benchmark's probe)."""
        self.pid, self.window = pid, window
        return self

    def stderr(self, tail: Optional[int] = 2000) -> str:
        """What the game wrote (its last tail characters; None: all of it)."""
        try:
            return self.stderr_path.read_text(errors="replace")[-tail if tail else 0:]
        except OSError:
            return ""

    def running(self) -> bool:
        if self.proc is not None:
            return self.proc.poll() is None
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (OSError, IndexError):
            return False

    def returncode(self) -> Optional[int]:
        return self.proc.poll() if self.proc else None

    def wait_exit(self, timeout: float = 5) -> int:
        try:
            return self.proc.wait(timeout * sess.time_scale)
        except subprocess.TimeoutExpired:
            shot = self.save_last("still-running")
            raise AssertionError(f"the game did not end within {timeout} s; last screenshot {shot}; "
                                 f"stderr {self.stderr_path}")

    def helper(self) -> Optional[int]:
        """The GTK helper the game is running, if any."""
        kids = sess.children(self.pid)
        return kids[0] if kids else None

    def request_close(self) -> None:
        """WM_DELETE_WINDOW through the window manager, as the title bar's close button sends."""
        self.x.request_close(self.window)

    def terminate(self) -> None:
        os.kill(self.pid, signal.SIGTERM)

    def stop(self) -> Optional[int]:
        # A game in its 3-second error pause handles SIGTERM only afterwards; no need to wait.
        if self.proc is None:
            if self.running():
                os.kill(self.pid, signal.SIGKILL)
            return None
        return sess.kill_group(self.proc, grace=0.3)

    # --- reading the screen ----------------------------------------------------

    def shot(self, box=None) -> Image.Image:
        """The window as it is now (box: a part of it, not kept as the last screenshot)."""
        if not self.running():
            raise GameExited(f"the game ended with status {self.returncode()}; stderr {self.stderr_path}: "
                             f"{self.stderr()}")
        img = self.x.grab(self.window, box)
        if box is None:
            self.last_shot = img
        return img

    def save(self, name: str, img: Optional[Image.Image] = None) -> Path:
        evidence_dir.mkdir(parents=True, exist_ok=True)
        path = evidence_dir / f"{name}.png"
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

    def process_state(self) -> str:
        """What the game process is doing (for failure messages)."""
        try:
            state = [line for line in Path(f"/proc/{self.pid}/status").read_text().splitlines()
                     if line.startswith("State:")]
            wchan = Path(f"/proc/{self.pid}/wchan").read_text()
            return f"{state[0] if state else '?'}, waiting in {wchan or '-'}"
        except OSError:
            return "gone"

    def fail(self, message: str, img: Optional[Image.Image] = None) -> None:
        if img is not None:
            self.last_shot = img
        shot = self.save_last()
        raise AssertionError(f"{message}\n  screenshot: {shot}\n  game stderr: {self.stderr_path}"
                             f"\n  game process {self.pid}: {self.process_state()}; window {self.window:#x} "
                             f"on {self.x.display}")

    def ensure(self, condition, message: str, img: Optional[Image.Image] = None) -> None:
        """assert, keeping the screenshot that shows the fault."""
        if not condition:
            self.fail(message, img)

    def expect(self, img: Image.Image, problem: Optional[str], what: str) -> None:
        """Fails with the screenshot kept when a screen check found a problem."""
        if problem:
            self.fail(f"{what}: {problem}", img)

    def wait_for(self, what: str, check: Check, timeout: float = 8, poke: Optional[Callable[[], None]] = None,
                 meanwhile: Optional[Check] = None) -> Image.Image:
        """Polls the window until check(img) finds no problem; returns that screenshot.

        poke, when given, runs between polls (e.g. a mouse nudge on a screen that
        draws only when an event comes); meanwhile, when given, must hold on every
        screenshot before that one (fails at once otherwise)."""
        deadline = deadline_in(timeout)
        while True:
            img = self.shot()
            problem = check(img)
            if not problem:
                return img
            if meanwhile:
                self.expect(img, meanwhile(img), f"while waiting for {what}")
            if time.monotonic() > deadline:
                self.fail(f"{what}: not seen within {timeout * sess.time_scale:.1f} s; last problem: {problem}", img)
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

    def watch(self, seconds: float, check: Check, what: str) -> list:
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
        if not self.x.window_manager:
            self.x.xdo("windowfocus", "--sync", window)
        elif self.x.run("xdotool", "getactivewindow", check=False).strip() != str(window):
            self.x.xdo("windowactivate", "--sync", window)

    def move(self, x: int, y: int) -> None:
        self.x.xdo("mousemove", "--window", self.window, x, y)

    def nudge(self) -> None:
        """A small mouse motion over the window: an event that makes the setup screen draw."""
        self.nudges += 1
        self.move(880 - self.nudges % 2, 590)

    def click(self, x: int, y: int, hold: float = 0.12, button: int = 1) -> None:
        """A player's click: the button stays down long enough to be seen as held
        (the game's buttons look at the held state when they are drawn)."""
        self.move(x, y)
        time.sleep(0.03)
        self.x.xdo("mousedown", button)
        time.sleep(hold)
        self.x.xdo("mouseup", button)

    def click_until(self, at: tuple[int, int], what: str, seen: Callable[[], object], attempts: int = 4,
                    timeout: float = 3):
        """Clicks at a button until seen() gives something true (which it returns):
        a click the game did not see is made again, and the log says so."""
        for attempt in range(1, attempts + 1):
            self.click(*at)
            deadline = deadline_in(timeout)
            while time.monotonic() < deadline:
                found = seen()
                if found:
                    return found
                time.sleep(0.03)
            if attempt < attempts:
                log.warning("the game did not answer the click at %s (%s) within %.1f s; clicking again (%d of %d)",
                            at, what, timeout * sess.time_scale, attempt + 1, attempts)
        self.fail(f"{what}: the game answered none of {attempts} clicks at {at}")

    def key(self, *names: str) -> None:
        self.focus()
        self.x.xdo("key", "--clearmodifiers", *names)

    def type(self, text: str, delay_ms: int = 20) -> None:
        self.focus()
        self.x.xdo("type", "--delay", delay_ms, text)

    def keydown(self, name: str) -> None:
        self.focus()
        self.x.xdo("keydown", name)

    def keyup(self, name: str) -> None:
        self.x.xdo("keyup", name)

    def hold_key_until(self, name: str, what: str, check: Check, timeout: float = 8, poke=None) -> Image.Image:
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

    def wait_setup(self, what: str = "the setup screen", extra: Optional[Check] = None,
                   timeout: float = 8) -> Image.Image:
        def check(img):
            return screens.setup_problem(img, self.art) or (extra(img) if extra else None)
        return self.wait_for(what, check, timeout, poke=self.nudge)

    def activate_box(self, meanwhile: Optional[Check] = None) -> Image.Image:
        """Clicks into the entry box until its outline shows it active; meanwhile,
        when given, must hold on every screenshot until then."""
        img = self.shot()
        if not screens.box_active_problem(img) and not screens.setup_problem(img, self.art):
            return img

        def active():
            img = self.shot()
            if meanwhile and screens.box_active_problem(img):
                self.expect(img, meanwhile(img), "while waiting for the entry box to become active")
            return None if screens.box_active_problem(img) else img
        return self.click_until(screens.BOX_CLICK, "the entry box active", active, timeout=2)

    def enter_factor(self, text: str) -> None:
        self.activate_box()
        self.type(text)
        self.key("Return")

    # --- the file dialog -----------------------------------------------------------

    def dialog(self) -> list[int]:
        """The visible windows of the game's GTK helper: the file dialog while it is open."""
        helper = self.helper()
        return self.x.windows("--pid", helper) if helper else []

    def open_picker(self) -> int:
        """Clicks the image-choice button; returns the file dialog's window."""
        found = self.click_until(self.art.button_centre, "the file dialog opening", self.dialog, attempts=3,
                                 timeout=10)
        return found[0]

    def _close_dialog_with(self, dlg: int, keys: list[str], while_open: Optional[Callable[[], None]] = None) -> None:
        for attempt in range(4):
            if not self.dialog():
                return
            if attempt:
                log.warning("the file dialog is still open after %s; pressing it again", " ".join(keys))
            self.focus(dlg)
            self.x.xdo("windowfocus", "--sync", dlg)
            self.x.xdo("key", "--clearmodifiers", *keys)
            deadline = deadline_in(2.5)
            while time.monotonic() < deadline:
                if while_open:
                    while_open()
                if not self.dialog():
                    return
                time.sleep(0.03)
        still = self.dialog()
        self.fail(f"the file dialog did not close after {' '.join(keys)}", self.x.grab(still[0]) if still else None)

    def _location_text(self) -> Optional[bytes]:
        """The text of the dialog's location field, as its selection (select all
        puts it in PRIMARY); None while nobody owns PRIMARY."""
        r = subprocess.run(self.x.command(["xclip", "-selection", "primary", "-o"]), env=self.x.env,
                           capture_output=True, timeout=5 * sess.time_scale)
        return r.stdout if r.returncode == 0 else None

    def choose_file(self, dlg: int, path: str, while_open: Optional[Callable[[], None]] = None) -> None:
        """Types a full path into the open dialog's location field and confirms it,
        once the field holds exactly that path (typed again if it does not)."""
        want = path.encode()
        for attempt in range(1, 4):
            self.focus(dlg)
            self.x.xdo("windowfocus", "--sync", dlg)
            self.x.xdo("key", "--clearmodifiers", "ctrl+l")
            # The location field, once it has the focus, selects all of its text on
            # ctrl+a, and the selection is offered as PRIMARY: that is how the
            # field is read back.
            self.x.xdo("key", "--clearmodifiers", "ctrl+a")
            self.x.xdo("type", "--delay", 2, path)
            deadline = deadline_in(3)
            got = None
            while time.monotonic() < deadline:
                self.x.xdo("key", "--clearmodifiers", "ctrl+a")
                got = self._location_text()
                if got == want:
                    self._close_dialog_with(dlg, ["Return"], while_open)
                    return
                if while_open:
                    while_open()
                time.sleep(0.05)
            log.warning("the dialog's location field holds %r, not %r; typing the path again (%d of 3)",
                        got, want, attempt + 1)
        self.fail(f"the file dialog's location field never held {path!r}", self.x.grab(dlg))

    def cancel_dialog(self, dlg: int) -> None:
        self._close_dialog_with(dlg, ["Escape"])

    def pick(self, path, while_open: Optional[Callable[[], None]] = None) -> None:
        """The image-choice button, then the path typed into the dialog and confirmed.
        while_open runs now and then while the dialog is up (the benchmark reads the helper's memory)."""
        dlg = self.open_picker()
        if while_open:
            while_open()
        self.choose_file(dlg, str(path), while_open)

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

    def click_restart(self) -> Image.Image:
        """Clicks the restart button until the game shows it saw the click: the
        overlay gone, or the frame around it moved on (play went on, even if
        only for a frame before the next contact). Returns that screenshot."""
        before = screens.outside_overlay(self.shot(), self.art)

        def answered():
            img = self.shot()
            if screens.game_over_problem(img, self.art) or screens.outside_overlay(img, self.art) != before:
                return img
            return None
        return self.click_until(self.art.restart_centre, "play going on after clicking restart", answered)
