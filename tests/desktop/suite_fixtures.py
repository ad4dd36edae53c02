"""The session fixtures every desktop suite has (the Linux end-to-end suite,
the Windows lane under Wine): a scratch folder for the run, the output folder
for screenshots and logs, and each test's own folder of evidence in it. A
suite's conftest imports them and defines `default_out`, the output folder
used when --e2e-out names none. The suites that compare their screens with
the Linux game's (the Windows lane, the browser lane) also take the Linux
build from here."""
from __future__ import annotations

import shutil
import tempfile
from pathlib import Path

import pytest

import player


@pytest.fixture(scope="session")
def scratch():
    d = Path(tempfile.mkdtemp(prefix="leapwick-desktop-"))
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="session")
def linux_build(request) -> Path | None:
    """The Linux build the screens are compared with (--linux-build-dir), or None."""
    given = request.config.getoption("--linux-build-dir")
    if not given:
        return None
    path = Path(given).resolve()
    for needed in ("leapwick", "leapwick-gtk-helper", "imgs"):
        if not (path / needed).exists():
            pytest.exit(f"{path / needed} is missing: build the Linux game first", returncode=2)
    return path


@pytest.fixture(scope="session")
def out_root(request, default_out) -> Path:
    root = Path(request.config.getoption("--e2e-out") or default_out).resolve()
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    return root


@pytest.fixture(autouse=True)
def test_out_dir(request, out_root) -> Path:
    """Each test's evidence goes to <out>/<test name>/."""
    d = out_root / player.safe_name(request.node.nodeid)
    player.evidence_dir = d
    return d


class Games:
    """Starts games on a desktop and ends whatever still runs at teardown. Each
    game's stderr goes to log_dir/<kind>, then <kind>-1, <kind>-2 ..."""

    def __init__(self, x, scratch: Path, log_dir: Path):
        self.x, self.scratch, self.log_dir = x, scratch, log_dir
        self.started: list[player.Game] = []

    def log(self, kind: str) -> Path:
        n = len(self.started)
        return self.log_dir / (f"{kind}-{n}" if n else kind)

    def begin(self, g: player.Game) -> player.Game:
        """Starts g (kept for the teardown) and gives it back with its window found."""
        self.started.append(g)
        return g.start()

    def linux(self, build: Path, kind: str = "game") -> player.Game:
        """The Linux game of build, in a working folder of its own holding its pictures."""
        work = player.game_folder(build / "imgs", Path(tempfile.mkdtemp(prefix="cwd-", dir=self.scratch)))
        return self.begin(player.Game(self.x, [build / "leapwick"], work, self.log(kind)))

    def close(self) -> None:
        for g in self.started:
            g.stop()


def games_for(request, x, scratch: Path, log_dir: Path, kind=Games) -> Games:
    """A Games of the given kind whose games end with the requesting test (or module)."""
    g = kind(x, scratch, log_dir)
    request.addfinalizer(g.close)
    return g
