"""The .deb that cpack makes in the build folder: its control fields, its contents,
and the game it holds, started from a `dpkg -x` root under a private X server."""

import re
import subprocess
from pathlib import Path

import pytest

import leapwick_pkg as pkg

# The Debian packages the game needs at run time; the font is read, not linked.
RUNTIME_PACKAGES = ["libsdl2-2.0-0", "libpng16-16", "libsdl2-ttf-2.0-0", "libgtk-3-0",
                    "libfontconfig1", "fonts-freefont-ttf"]
DPKG_OPS = {">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq"}


@pytest.fixture(scope="session")
def deb(tmp_path_factory) -> Path:
    out = tmp_path_factory.mktemp("cpack")
    # Package what the build made: a generator without a "preinstall" step keeps
    # cpack from rebuilding the tree (and re-copying imgs/) while other tests use it.
    r = subprocess.run(["cpack", "-G", "DEB", "-B", str(out), "-D", "CPACK_CMAKE_GENERATOR=Ninja"],
                       cwd=pkg.BUILD_DIR, capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, r.stdout
    return debs[0]


@pytest.fixture(scope="session")
def root(deb, tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    return root


def field(deb: Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def depends(deb: Path) -> list[list[tuple[str, str, str]]]:
    """Depends as a list of alternatives, each (name, operator, version)."""
    groups = []
    for group in field(deb, "Depends").split(","):
        alts = []
        for alt in group.split("|"):
            m = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\(\s*([<>=]+)\s*([^)\s]+)\s*\))?\s*", alt)
            assert m, f"cannot read the dependency {alt!r}"
            alts.append((m[1], m[2] or "", m[3] or ""))
        groups.append(alts)
    return groups


def test_file_name_and_control_fields(deb):
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()
    assert deb.name == f"leapwick_{pkg.VERSION}_{arch}.deb"
    assert (field(deb, "Package"), field(deb, "Version"), field(deb, "Architecture"), field(deb, "Section")) == \
        ("leapwick", pkg.VERSION, arch, "games")
    assert field(deb, "Maintainer") and field(deb, "Description").startswith("endless runner")


@pytest.mark.parametrize("package", RUNTIME_PACKAGES)
def test_depends_on_runtime_package(deb, package):
    names = [[name for name, _, _ in group] for group in depends(deb)]
    assert [package] in names, f"Depends: {field(deb, 'Depends')}"


def test_every_dependency_is_met_by_this_system(deb):
    # The game ran here, so a sound Depends line is satisfied by what is installed:
    # this catches misspelt names and versions newer than Debian has.
    for group in depends(deb):
        met = False
        for name, op, version in group:
            q = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", name], capture_output=True, text=True)
            if q.returncode != 0 or not q.stdout.startswith("install ok installed"):
                continue
            have = q.stdout.split()[-1]
            met = met or not op or subprocess.run(["dpkg", "--compare-versions", have, DPKG_OPS[op], version]).returncode == 0
        assert met, f"nothing installed here meets {group}"


def test_apt_would_install_it(deb):
    # What the README tells a player to run, simulated: apt accepts the package
    # and can resolve its Depends.
    r = subprocess.run(["apt-get", "install", "-s", "-q", f"./{deb.name}"], cwd=deb.parent,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and f"Inst leapwick ({pkg.VERSION}" in r.stdout, r.stdout + r.stderr


def test_holds_exactly_the_game(root):
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())
    assert files == sorted(f"usr/{rel}" for rel in pkg.expected_files())


@pytest.mark.parametrize("rel,kind", sorted(pkg.expected_files().items()), ids=lambda v: str(v))
def test_unpacked_file(root, rel, kind):
    pkg.check_installed_file(root / "usr", rel, kind)


@pytest.mark.parametrize("name", ["leapwick", "leapwick-gtk-helper"])
def test_programs_are_stripped(root, name):
    kind = subprocess.run(["file", "-b", str(pkg.game_dir(root / "usr") / name)], check=True,
                          capture_output=True, text=True).stdout
    assert "ELF" in kind and "not stripped" not in kind and "debug_info" not in kind, kind


def test_unpacked_launcher_reaches_the_setup_screen(root, elsewhere, tmp_path):
    with pkg.desktop(tmp_path) as x:
        seen = pkg.assert_reaches_setup_screen(x, [pkg.launcher(root / "usr")], elsewhere, tmp_path)
    assert seen["wm_class"] == ["leapwick", "leapwick"]
