"""Running the real Leapwick under a private X server, for the hostile-input
tests and the soak: the server and window manager, the game in a folder of its
own, and the first setup screen answered through the real file dialog."""
import contextlib
import os
import shutil
import signal
import subprocess
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SETUP_GREY = (220, 220, 220)
ACTIVE_OUTLINE = (141, 182, 205)
BUILD = os.environ.get("LEAPWICK_BUILD", os.path.join(HERE, "..", "..", "build"))


def wait_for(what, check, timeout=20.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def base_env(home, display):
    """The environment for every program on our display: its own home, GTK quiet."""
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env.update({
        "DISPLAY": display,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "GSETTINGS_BACKEND": "memory",
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def _end(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@contextlib.contextmanager
def x_display(home):
    """An Xvfb of our own (it picks a free display number) with openbox; yields ":N"."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(w)
    wm = None
    try:
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        display = ":" + number
        env = base_env(home, display)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for("openbox", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True).stdout)
        yield display
    finally:
        _end(wm)
        _end(xvfb)


class Game:
    """The game started in workdir (which must hold imgs/), stderr kept in a file."""

    def __init__(self, workdir, env, game=None):
        self.workdir = workdir
        self.env = env
        self.err = open(os.path.join(workdir, "stderr"), "w+b")
        self.proc = subprocess.Popen([game or os.path.join(BUILD, "leapwick")], cwd=workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err,
                                     start_new_session=True)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def window(self):
        def find():
            if self.proc.poll() is not None:
                raise AssertionError("the game ended early: " + self.stderr())
            out = self.xdo("search", "--onlyvisible", "--pid", self.proc.pid).split()
            return out[0] if out else None
        return wait_for("the game window", find)

    def child_pid(self):
        """The GTK helper the game is running, once there is one."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[1] == str(self.proc.pid):
                return int(entry)
        return None

    def screenshot(self, win):
        path = os.path.join(self.workdir, "shot.png")
        subprocess.run(["import", "-window", win, path], env=self.env, check=True, timeout=30, capture_output=True)
        with Image.open(path) as im:
            return im.convert("RGB")

    def press_mouse(self, win, x, y, hold=0.1):
        """Hold the left button a moment: the game's buttons look at the held state when they are drawn."""
        self.xdo("mousemove", "--window", win, x, y)
        self.xdo("mousedown", 1)
        time.sleep(hold)
        self.xdo("mouseup", 1)

    def confirm_factor(self, win, factor, check=False):
        """Click the entry box, type the factor, press Return. With check, make sure
        the click made the box active first (a click can be lost just after a
        window regains focus, and a slow machine takes its time)."""
        for _ in range(5):
            self.xdo("mousemove", "--window", win, 300, 480)
            self.xdo("click", 1)
            time.sleep(0.2)
            if not check:
                break
            try:
                wait_for("the entry box to be active",
                         lambda: self.screenshot(win).getpixel((220, 450)) == ACTIVE_OUTLINE, timeout=5)
                break
            except AssertionError:
                continue
        self.xdo("type", factor)
        self.xdo("key", "Return")

    def _type_path(self, helper, picture):
        dialog = wait_for("the file dialog", lambda: (
            self.xdo("search", "--onlyvisible", "--pid", helper).split() or [None])[0], timeout=60)
        self.xdo("windowactivate", "--sync", dialog)
        self.xdo("windowfocus", "--sync", dialog)
        self.xdo("key", "ctrl+l")
        time.sleep(0.3)
        self.xdo("type", "--delay", 10, picture)
        time.sleep(0.3)
        self.xdo("key", "Return")

    def pick_and_confirm(self, picture, factor="1", colour=(255, 0, 255)):
        """Answer the first setup screen: the picture (one plain colour) through the real
        dialog, then the factor."""
        win = self.window()
        self.xdo("windowactivate", "--sync", win)
        wait_for("the setup screen", lambda: self.screenshot(win).getpixel((20, 380)) == SETUP_GREY, timeout=60)
        if self.proc.poll() is not None:
            raise AssertionError("the game ended at the setup screen: " + self.stderr())
        self.press_mouse(win, 140, 340)
        helper = wait_for("the GTK helper", self.child_pid, timeout=60)
        for attempt in range(3):
            self._type_path(helper, picture)
            try:
                wait_for("the dialog to close", lambda: not os.path.exists("/proc/%d" % helper), timeout=15)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        wait_for("the preview", lambda: self.screenshot(win).getpixel((150, 200)) == colour, timeout=30)
        self.confirm_factor(win, factor, check=True)
        return win

    def wait_exit(self, timeout=90):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not stop: " + self.stderr())

    def stderr(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def stop(self):
        """End the game and anything it started (its own process group)."""
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.err.close()


def copy_assets(workdir):
    shutil.copytree(os.path.join(BUILD, "imgs"), os.path.join(workdir, "imgs"))
    return os.path.join(workdir, "imgs")
