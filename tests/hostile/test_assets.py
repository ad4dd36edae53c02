"""The real game with one of its pictures or its font missing or spoilt: it
stops with one line on stderr that names the file and a non-zero exit, never
a signal. The pictures of the screens before play stop it at start-up; the
pictures of play stop it only once the first setup screen has been answered.

Runs the built game under its own Xvfb and openbox; needs LEAPWICK_BUILD (the
build directory with leapwick, leapwick-gtk-helper and imgs/).
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest
from PIL import Image

BUILD = os.environ.get("LEAPWICK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
GAME = os.path.join(BUILD, "leapwick")

START_UP = ["logo.png", "over.png", "nopng.png", "newimg.png"]
PLAY = ["ground.png", "sky.png", "cactus.png", "restart.png"]
SANITISER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


def wait_for(what, check, timeout=20.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


@pytest.fixture(scope="module")
def home():
    d = tempfile.mkdtemp(prefix="leapwick-assets-")
    try:
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def display(home):
    """Our own X server (it picks a free display) with openbox for focus."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(w)
    wm = None
    try:
        with os.fdopen(r) as f:
            number = f.readline().strip()
        assert number, "Xvfb did not start"
        env = base_env(home, ":" + number)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for("openbox", lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                   capture_output=True, text=True).stdout.count("window id") > 0)
        yield ":" + number
    finally:
        for p in (wm, xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def base_env(home, display):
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


class Game:
    """The game started in a folder of its own, its output collected."""

    def __init__(self, workdir, env):
        self.workdir = workdir
        self.env = env
        self.err = open(os.path.join(workdir, "stderr"), "w+b")
        self.proc = subprocess.Popen([GAME], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.err, start_new_session=True)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30).stdout

    def window(self):
        def find():
            if self.proc.poll() is not None:
                raise AssertionError("the game ended early: " + self.stderr())
            out = self.xdo("search", "--onlyvisible", "--pid", str(self.proc.pid)).split()
            return out[0] if out else None
        return wait_for("the game window", find)

    def helper_pid(self):
        def find():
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
        return wait_for("the GTK helper", find)

    def screenshot(self, win):
        path = os.path.join(self.workdir, "shot.png")
        subprocess.run(["import", "-window", win, path], env=self.env, check=True, timeout=30,
                       capture_output=True)
        with Image.open(path) as im:
            return im.convert("RGB")

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not stop: " + self.stderr())

    def stderr(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.err.close()


@pytest.fixture
def run_game(display, home, tmp_path):
    games = []

    def start(spoil=None, env_extra=None):
        workdir = str(tmp_path)
        shutil.copytree(os.path.join(BUILD, "imgs"), os.path.join(workdir, "imgs"))
        if spoil:
            spoil(os.path.join(workdir, "imgs"))
        env = base_env(home, display)
        env.update(env_extra or {})
        g = Game(workdir, env)
        games.append(g)
        return g

    yield start
    for g in games:
        g.stop()


def missing(name):
    def spoil(imgs):
        os.remove(os.path.join(imgs, name))
    return spoil


def text_instead(name):
    def spoil(imgs):
        with open(os.path.join(imgs, name), "w") as f:
            f.write("not a picture any more\n")
    return spoil


def truncated(name):
    def spoil(imgs):
        path = os.path.join(imgs, name)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[: len(data) // 2])
    return spoil


SPOILS = {"missing": missing, "text": text_instead, "truncated": truncated}


def assert_stopped_naming(game, name):
    code = game.wait_exit()
    err = game.stderr()
    assert code > 0, "exit status %d (a negative one is a signal): %s" % (code, err)
    assert not SANITISER_REPORT.search(err), err
    ours = [line for line in err.splitlines() if line.startswith("leapwick:")]
    assert len(ours) == 1, err
    assert name in ours[0], err


@pytest.mark.parametrize("how", SPOILS)
@pytest.mark.parametrize("name", START_UP)
def test_screen_picture_stops_the_game_at_start_up(run_game, name, how):
    game = run_game(SPOILS[how](name))
    assert_stopped_naming(game, "imgs/" + name)


def test_missing_font_stops_the_game_at_start_up(run_game, tmp_path):
    conf = tmp_path / "fonts.conf"
    conf.write_text('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                    '<fontconfig><cachedir>%s</cachedir></fontconfig>\n' % (tmp_path / "fc-cache"))
    game = run_game(env_extra={"FONTCONFIG_FILE": str(conf)})
    assert_stopped_naming(game, "freesansbold.ttf")


def pick_and_confirm(game, picture):
    """Answer the first setup screen: the picture through the real dialog, then factor 1."""
    win = game.window()
    game.xdo("windowactivate", "--sync", win)
    # The setup screen is up and the game still runs.
    grey = wait_for("the setup screen", lambda: game.screenshot(win).getpixel((20, 380)) == (220, 220, 220))
    assert grey and game.proc.poll() is None
    # The button answers the held state at drawing time: hold it a moment.
    game.xdo("mousemove", "--window", win, "140", "340")
    game.xdo("mousedown", "1")
    time.sleep(0.1)
    game.xdo("mouseup", "1")
    helper = game.helper_pid()
    dialog = wait_for("the file dialog", lambda: (game.xdo("search", "--onlyvisible", "--pid", str(helper)).split()
                                                  or [None])[0])
    game.xdo("windowactivate", "--sync", dialog)
    game.xdo("windowfocus", "--sync", dialog)
    game.xdo("key", "ctrl+l")
    time.sleep(0.3)
    game.xdo("type", "--delay", "10", picture)
    time.sleep(0.3)
    game.xdo("key", "Return")
    wait_for("the dialog to close", lambda: not os.path.exists("/proc/%d" % helper))
    time.sleep(0.5)  # a click just after the window regains focus can be lost
    game.xdo("mousemove", "--window", win, "300", "480")
    game.xdo("click", "1")
    time.sleep(0.2)
    game.xdo("type", "1")
    game.xdo("key", "Return")


@pytest.mark.parametrize("how", SPOILS)
@pytest.mark.parametrize("name", PLAY)
def test_play_picture_stops_the_game_after_the_setup_screen(run_game, tmp_path, name, how):
    picture = str(tmp_path / "runner.png")
    Image.new("RGBA", (40, 60), (255, 0, 255, 255)).save(picture)
    game = run_game(SPOILS[how](name))
    pick_and_confirm(game, picture)
    assert_stopped_naming(game, "imgs/" + name)
