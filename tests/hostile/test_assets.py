"""The real game with one of its pictures or its font missing or spoilt, or
with no display to show on: it stops with one line on stderr that names what
is missing and a non-zero exit, never a signal. The pictures of the screens
before play stop it at start-up; the pictures of play stop it only once the
first setup screen has been answered.

Runs the built game under its own Xvfb and openbox; LEAPWICK_BUILD names the
build directory (leapwick, leapwick-gtk-helper and imgs/).
"""
import os
import re
import shutil
import tempfile

import pytest
from PIL import Image

from xgame import Game, base_env, copy_assets, x_display

START_UP = ["logo.png", "over.png", "nopng.png", "newimg.png"]
PLAY = ["ground.png", "sky.png", "cactus.png", "restart.png"]
SANITISER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


@pytest.fixture(scope="module")
def home():
    d = tempfile.mkdtemp(prefix="leapwick-assets-")
    try:
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def display(home):
    with x_display(home) as d:
        yield d


@pytest.fixture
def run_game(display, home, tmp_path):
    games = []

    def start(spoil=None, env_extra=None):
        imgs = copy_assets(str(tmp_path))
        if spoil:
            spoil(imgs)
        env = base_env(home, display)
        env.update(env_extra or {})
        g = Game(str(tmp_path), env)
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


def folder_instead(name):
    def spoil(imgs):
        os.remove(os.path.join(imgs, name))
        os.mkdir(os.path.join(imgs, name))
    return spoil


SPOILS = {"missing": missing, "text": text_instead, "truncated": truncated, "folder": folder_instead}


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


@pytest.mark.parametrize("how", SPOILS)
@pytest.mark.parametrize("name", PLAY)
def test_play_picture_stops_the_game_after_the_setup_screen(run_game, tmp_path, name, how):
    picture = str(tmp_path / "runner.png")
    Image.new("RGBA", (40, 60), (255, 0, 255, 255)).save(picture)
    game = run_game(SPOILS[how](name))
    game.pick_and_confirm(picture)
    assert_stopped_naming(game, "imgs/" + name)


def test_no_display_stops_the_game_at_start_up(tmp_path, home):
    copy_assets(str(tmp_path))
    env = base_env(home, "")
    del env["DISPLAY"]
    game = Game(str(tmp_path), env)
    try:
        assert_stopped_naming(game, "display")
    finally:
        game.stop()
