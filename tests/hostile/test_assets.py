"""The real game with one of its pictures or its font missing or spoilt, or
with no display to show on: it stops with one line on stderr that names what
is missing and a non-zero exit, never a signal. The pictures of the screens
before play stop it at start-up; the pictures of play stop it only once the
first setup screen has been answered.

Runs the built game under a private Xvfb and openbox (tests/desktop);
LEAPWICK_BUILD names the build directory (leapwick, leapwick-gtk-helper and
imgs/).
"""
import os
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))

import pictures  # noqa: E402
import player  # noqa: E402
import screens  # noqa: E402
import session  # noqa: E402

BUILD = Path(os.environ.get("LEAPWICK_BUILD", Path(__file__).resolve().parents[2] / "build")).resolve()
START_UP = ["logo.png", "over.png", "nopng.png", "newimg.png"]
PLAY = ["ground.png", "sky.png", "cactus.png", "restart.png"]
SANITISER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    with session.XvfbSession(tmp_path_factory.mktemp("desktop")) as x:
        yield x


@pytest.fixture
def run_game(desktop, tmp_path):
    """run_game(spoil, env_extra) starts the game in a folder of its own holding a
    copy of imgs/, spoilt by spoil(imgs folder); the screens are compared with the build's."""
    games = []
    player.evidence_dir = tmp_path / "evidence"

    def start(spoil=None, env_extra=None, env=None):
        work = player.game_folder(BUILD / "imgs", tmp_path / "game", copy=True)
        if spoil:
            spoil(str(work / "imgs"))
        g = player.Game(desktop, [BUILD / "leapwick"], work, tmp_path, art=BUILD / "imgs",
                        env=env or {**desktop.env, **(env_extra or {})})
        games.append(g)
        return g.launch()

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
    code = game.wait_exit(90)
    err = game.stderr(tail=None)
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
    picture = tmp_path / "runner.png"
    pictures.solid(pictures.MAGENTA).save(picture)
    game = run_game(SPOILS[how](name))
    game.find_window(timeout=60)
    game.wait_setup(timeout=60)
    game.pick(picture)
    game.wait_setup("the picked picture's preview", timeout=30,
                    extra=lambda img: screens.preview_problem(img, game.art, pictures.MAGENTA))
    game.enter_factor("1")
    assert_stopped_naming(game, "imgs/" + name)


def test_no_display_stops_the_game_at_start_up(run_game, desktop):
    env = dict(desktop.env)
    del env["DISPLAY"]
    game = run_game(env=env)
    assert_stopped_naming(game, "display")
