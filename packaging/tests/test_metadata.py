"""The installed desktop entry and AppStream metainfo: valid, and telling one story."""

import configparser
import shlex
import subprocess
import xml.etree.ElementTree as ET

import pytest
from PIL import Image

import leapwick_pkg as pkg

SCREENSHOTS = ["screenshot-setup.png", "screenshot-play.png", "screenshot-gameover.png"]


def desktop_entry(prefix):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(pkg.desktop_file(prefix), encoding="utf-8")
    return parser["Desktop Entry"]


def metainfo(prefix):
    return ET.parse(pkg.metainfo_file(prefix)).getroot()


def test_desktop_file_validate_passes(installed):
    r = subprocess.run(["desktop-file-validate", str(pkg.desktop_file(installed))], capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.strip() == "", r.stdout + r.stderr


def test_appstream_validate_passes(installed):
    r = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", str(pkg.metainfo_file(installed))],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    # Errors, warnings and infos all count; only pedantic notes (such as the
    # capital letter in the id, which is the usual style) are let through.
    flagged = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
    assert flagged == [], r.stdout


def test_desktop_entry_names_the_installed_pieces(installed):
    entry = desktop_entry(installed)
    assert entry["Type"] == "Application" and entry["Name"] == "Leapwick"
    assert entry["Icon"] == pkg.APP_ID
    for size in pkg.ICON_SIZES:
        assert pkg.icon_file(installed, size).is_file()
    program = shlex.split(entry["Exec"])[0]
    assert program == entry["TryExec"] == pkg.launcher(installed).name
    assert "%" not in entry["Exec"], "the game takes no files or URLs"
    # SDL names the window class after the game's executable.
    assert entry["StartupWMClass"] == (pkg.game_dir(installed) / "leapwick").name
    assert "Game" in entry["Categories"].split(";")


def test_metainfo_names_the_installed_pieces(installed):
    root = metainfo(installed)
    assert root.get("type") == "desktop-application"
    assert root.findtext("id") == pkg.APP_ID
    assert root.find("launchable[@type='desktop-id']").text == pkg.desktop_file(installed).name
    assert root.find("icon[@type='stock']").text == desktop_entry(installed)["Icon"]
    assert root.findtext("provides/binary") == pkg.launcher(installed).name
    assert root.find("content_rating").get("type").startswith("oars-")
    assert len(root.findall("description/p")) >= 1
    releases = [r.get("version") for r in root.findall("releases/release")]
    assert releases and releases[0] == pkg.VERSION, f"newest release {releases[:1]}, the build is {pkg.VERSION}"


def test_metainfo_shows_the_screenshots_of_the_end_to_end_suite(installed):
    shots = metainfo(installed).findall("screenshots/screenshot")
    urls = [s.findtext("image") for s in shots]
    assert [u.rsplit("/", 2)[-2:] for u in urls] == [["docs", name] for name in SCREENSHOTS]
    assert all(u.startswith("https://") for u in urls)
    assert shots[0].get("type") == "default" and "setup" in shots[0].findtext("caption")


@pytest.mark.parametrize("name", SCREENSHOTS)
def test_screenshot_in_docs_is_a_window_picture(name):
    path = pkg.SOURCE_DIR / "docs" / name
    if not path.exists():
        pytest.skip(f"docs/{name} is not made yet")
    with Image.open(path) as im:
        assert im.format == "PNG" and im.size == pkg.WINDOW_SIZE
