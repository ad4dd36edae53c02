"""Fixtures of the Windows lane: the Windows package (and its installer) run
under Wine on a private Xvfb with openbox, with its own Wine prefix made for
the run. The desktop, the driver and the screens' places live in
tests/desktop/ (wine.py for what is Wine's)."""
from __future__ import annotations

import shutil
import subprocess
import sys
import zipfile
from dataclasses import dataclass
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
# scratch, out_root and each test's test_out_dir, shared with the other desktop suites.
pytest_plugins = ["suite_fixtures"]
pytest.register_assert_rewrite("suite_fixtures")

import suite_fixtures  # noqa: E402
import pictures  # noqa: E402
import player  # noqa: E402
import wine  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--package", required=True,
                     help="the Windows package folder (leapwick.exe, its DLLs, imgs/), e.g. build-windows/package")
    parser.addoption("--installer", default=None,
                     help="the installer made by packaging/windows/make-installer (default: the one "
                          "Leapwick-*-setup.exe beside the package folder)")
    parser.addoption("--linux-build-dir", default=None,
                     help="the Linux build (leapwick, its GTK helper, imgs/) whose screens the Windows "
                          "game's are compared with; without it that comparison is skipped")
    parser.addoption("--e2e-out", default=None,
                     help="where screenshots and the games' output go (default: <package>/../wine-e2e-out)")


@pytest.fixture(scope="session")
def package(request) -> Path:
    path = Path(request.config.getoption("--package")).resolve()
    for needed in ("leapwick.exe", "imgs"):
        if not (path / needed).exists():
            pytest.exit(f"{path / needed} is missing: build the Windows package first (scripts/build-windows)",
                        returncode=2)
    return path


@pytest.fixture(scope="session")
def installer(request, package) -> Path:
    given = request.config.getoption("--installer")
    if given:
        return Path(given).resolve()
    found = sorted(package.parent.glob("Leapwick-*-setup.exe"))
    if len(found) != 1:
        pytest.exit(f"expected one Leapwick-*-setup.exe beside {package}, found {found}: "
                    "make it with packaging/windows/make-installer, or name it with --installer", returncode=2)
    return found[0]


@pytest.fixture(scope="session")
def portable(package, scratch) -> Path:
    """The portable zip beside the package, unpacked into a folder of its own:
    the game folder the lane plays from. It must hold exactly the package's files."""
    found = sorted(package.parent.glob("Leapwick-*-windows-x64.zip"))
    if len(found) != 1:
        pytest.exit(f"expected one Leapwick-*-windows-x64.zip beside {package}, found {found}: "
                    "make it with packaging/windows/make-installer", returncode=2)
    dest = scratch / "portable"
    with zipfile.ZipFile(found[0]) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        tops = {n.split("/", 1)[0] for n in names}
        assert len(tops) == 1, f"{found[0].name} should hold one folder, not {sorted(tops)}"
        z.extractall(dest)
    folder = dest / tops.pop()
    unpacked = {p.relative_to(folder) for p in folder.rglob("*") if p.is_file()}
    packaged = {p.relative_to(package) for p in package.rglob("*") if p.is_file()}
    assert unpacked == packaged, (f"{found[0].name}: missing {sorted(map(str, packaged - unpacked))}, "
                                  f"extra {sorted(map(str, unpacked - packaged))}")
    for rel in packaged:
        assert (folder / rel).read_bytes() == (package / rel).read_bytes(), f"{found[0].name}: {rel} differs"
    return folder


@pytest.fixture(scope="session")
def default_out(package) -> Path:
    return package.parent / "wine-e2e-out"


@pytest.fixture(scope="session")
def wine_session(scratch, out_root):
    desktop = wine.WineSession(scratch / "desktop")
    with desktop as x:
        with open(out_root / "timings.txt", "a") as f:
            f.write(f"Wine prefix made in {x.boot_seconds:.1f} s\n")
        yield x
        # The logs of Xvfb, openbox and wineboot, for a failure's evidence.
        shutil.copytree(x.logs, out_root / "desktop-logs", dirs_exist_ok=True)


@pytest.fixture(scope="session")
def window_text(scratch) -> Path:
    """window_text.c beside this file, cross-built: prints what the dialog boxes of a caption say."""
    exe = scratch / "window_text.exe"
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O2", "-o", str(exe),
                    str(Path(__file__).with_name("window_text.c"))], check=True, capture_output=True)
    return exe


@dataclass
class LanePictures:
    plain: Path         # solid magenta, 40 x 60, in a plain folder
    accented: Path      # solid cyan, 40 x 60: "my runner é.png" in a folder named with accents


@pytest.fixture(scope="session")
def pics(scratch) -> LanePictures:
    made = pictures.make(scratch / "pictures")
    folder = scratch / "pictures" / "Läufer été"
    folder.mkdir()
    accented = folder / "my runner é.png"
    pictures.solid(pictures.CYAN).save(accented)
    return LanePictures(made.runner, accented)


class Games(suite_fixtures.Games):
    """Games on the Wine desktop: the Windows one under Wine, or the Linux
    build beside it."""

    def windows(self, argv, cwd: Path, art: Path, via_start: bool = False) -> wine.WineGame:
        return self.begin(wine.WineGame(self.x, argv, cwd, self.log("windows"), art=art, via_start=via_start))


@pytest.fixture
def games(request, wine_session, scratch, test_out_dir) -> Games:
    return suite_fixtures.games_for(request, wine_session, scratch, test_out_dir, Games)


@pytest.fixture(scope="module")
def module_games(request, wine_session, scratch, out_root) -> Games:
    """Like games, for games shared by the tests of one module; their output goes to <out>/<module>/."""
    return suite_fixtures.games_for(request, wine_session, scratch, out_root / player.safe_name(request.node.name), Games)


@pytest.fixture(scope="session")
def timings(out_root):
    """Appends a line to <out>/timings.txt (the lane's figures for the run's log)."""
    def note(line: str) -> None:
        with open(out_root / "timings.txt", "a") as f:
            f.write(line + "\n")
    return note
