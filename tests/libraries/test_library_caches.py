"""scripts/build-web and scripts/build-windows on their library caches.

The libraries are kept in a cache folder named by their versions and recipe;
when those change, the next run takes another folder. The game's build tree
must then link that run's libraries and nothing of the folder it was first
configured on: CMake would otherwise keep what its first configure found
(SDL2_DIR, PNG_LIBRARY_RELEASE, ...), and the page or the package would ship
the old libraries under the new licences and VERSIONS.

A second cache folder is made by copying the one the machine has (under
another XDG_CACHE_HOME), so no library is built here: scripts/test runs this
after its own web and Windows builds have filled the cache.
"""
from __future__ import annotations

import fcntl
import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

BUILDS = [
    pytest.param("build-web", "LEAPWICK_WEB_BUILD", [], "web", id="web"),
    pytest.param("build-windows", "LEAPWICK_WINDOWS_BUILD", ["--no-tests"], "windows", id="windows"),
]


# A build of the game on cached libraries takes minutes; a cold library build,
# which none of these tests asks for, takes 10 to 20 minutes of CPU.
BUILD_DEADLINE = 1800


def run_build(script: str, out_var: str, args: list[str], out: Path, cache_home: Path | None = None,
              root: Path = ROOT, deadline: float = BUILD_DEADLINE, **more_env: str) -> subprocess.CompletedProcess:
    """The script run to its end, or failed at the deadline with everything it
    started ended (its compilers would otherwise hold the output open)."""
    env = dict(os.environ, **more_env)
    env[out_var] = str(out)
    if cache_home is not None:
        env["XDG_CACHE_HOME"] = str(cache_home)
    command = [str(root / "scripts" / script), *args]
    with subprocess.Popen(command, env=env, text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          start_new_session=True) as run:
        try:
            output, _ = run.communicate(timeout=deadline)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            output, _ = run.communicate()
            pytest.fail(f"scripts/{script} {' '.join(args)} passed its deadline of {deadline:.0f} s:\n{output[-3000:]}")
    return subprocess.CompletedProcess(command, run.returncode, output)


def libraries_used(log: str) -> Path:
    """The cache folder a run said it took its libraries from; fails when it built them."""
    found = re.search(r"libraries cached in (\S+) \(built from", log)
    assert found, f"the run did not take its libraries from a cache (no library is to be built here):\n{log[-3000:]}"
    return Path(found.group(1))


def files_naming(tree: Path, needle: str) -> list[str]:
    """Every file under tree (text or binary: link commands, CMake's cache and
    dependency lists, objects' debug information, the linked game) that holds needle."""
    data = needle.encode()
    named = []
    for path in tree.rglob("*"):
        if path.is_file() and not path.is_symlink() and data in path.read_bytes():
            named.append(str(path.relative_to(tree)))
    return named


def link_command(link: Path) -> str:
    """A target's link command (its link.txt) with the response files it names
    (@CMakeFiles/<target>.dir/linkLibs.rsp), which hold the libraries."""
    text = link.read_text()
    target_dir = link.parents[2]
    return text + "".join((target_dir / name).read_text() for name in re.findall(r"@(\S+)", text)
                          if (target_dir / name).is_file())


@pytest.mark.parametrize("script,out_var,args,kind", BUILDS)
def test_game_links_the_libraries_of_the_cache_its_run_uses(tmp_path, script, out_var, args, kind):
    out = tmp_path / "out"
    # The first run only configures: what CMake keeps is in its cache.
    first = run_build(script, out_var, [*args, "--configure-only"], out)
    assert first.returncode == 0, first.stdout[-4000:]
    first_deps = libraries_used(first.stdout)
    assert first_deps.name.startswith(f"{kind}-")
    game = out / "game"
    assert str(first_deps) in (game / "CMakeCache.txt").read_text(), \
        "the first configure names nothing of its libraries: this test would prove nothing"

    # The same libraries in another folder, as a new version or recipe gives:
    # their CMake and pkg-config files name the folder they were installed in.
    cache_home = tmp_path / "other-cache"
    second_deps = cache_home / "leapwick" / first_deps.name
    shutil.copytree(first_deps, second_deps, symlinks=True)
    for name in files_naming(second_deps, str(first_deps)):
        path = second_deps / name
        data = path.read_bytes()
        assert b"\0" not in data, f"the library {name} names the folder it was built in: it cannot be copied"
        path.write_bytes(data.replace(str(first_deps).encode(), str(second_deps).encode()))
    second = run_build(script, out_var, args, out, cache_home)
    assert second.returncode == 0, second.stdout[-4000:]
    assert libraries_used(second.stdout) == second_deps

    stale = files_naming(out, str(first_deps))
    assert not stale, f"after a run on {second_deps}, the build still names the first libraries in {stale}"
    links = sorted(game.rglob("leapwick.dir/link.txt"))
    assert links, f"no link command of the game under {game}"
    for link in links:
        command = link_command(link)
        assert str(second_deps) in command, \
            f"the game's link command does not take the libraries of {second_deps}:\n{command}"
    cache = (game / "CMakeCache.txt").read_text()
    for entry in ("SDL2_DIR", "SDL2_ttf_DIR", "PNG_LIBRARY_RELEASE"):
        value = re.search(rf"^{entry}:[A-Z]+=(.*)$", cache, re.M)
        assert value and value.group(1).startswith(str(second_deps)), \
            f"{entry} is {value.group(1) if value else 'unset'}, not in {second_deps}"
    shutil.rmtree(tmp_path, ignore_errors=True)


SEED = ROOT / "cmake" / "emscripten-sdl2-cache.cmake"
# Were the libraries to be built, Debian's archive is out of reach: the run ends
# at the fetch of the sources, long before any library is built.
NOWHERE = "http://127.0.0.1:9/debian"


@pytest.mark.parametrize("first_line", [
    pytest.param("# SDL2 libsdl2-2.26.5+dfsg's configure checks under emscripten 2.0.12~dfsg-2,", id="another"),
    pytest.param("# SDL2 libsdl2-2.26.5+dfsg's configure checks,", id="unnamed"),
])
def test_sdl_checks_of_another_emscripten_are_refused(tmp_path, first_line):
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "emscripten"], text=True,
                               capture_output=True, timeout=60).stdout
    if not installed:
        pytest.skip("emscripten is not installed (scripts/build-web installs it)")
    # The scripts as they are, beside a seed file of another emscripten.
    clone = tmp_path / "clone"
    shutil.copytree(ROOT / "scripts", clone / "scripts")
    (clone / "cmake").mkdir()
    lines = SEED.read_text().splitlines(keepends=True)
    (clone / "cmake" / SEED.name).write_text(first_line + "\n" + "".join(lines[1:]))
    out = tmp_path / "out"
    run = run_build("build-web", "LEAPWICK_WEB_BUILD", [], out, tmp_path / "cache", root=clone,
                    LEAPWICK_DEBIAN_MIRROR=NOWHERE, LEAPWICK_DEBIAN_SECURITY=NOWHERE)
    assert run.returncode != 0, f"a seed file of another emscripten was taken:\n{run.stdout[-3000:]}"
    assert f"emscripten {installed} is installed" in run.stdout and "make-emscripten-sdl2-cache" in run.stdout, \
        run.stdout[-3000:]
    assert not (tmp_path / "cache").exists() and not (out / "game").exists(), \
        "libraries or the game were built before the seed file was refused"



@pytest.mark.parametrize("script,out_var,args,kind", BUILDS)
def test_a_cache_that_cannot_be_made_fails_the_build(tmp_path, script, out_var, args, kind):
    """The cache's folder under a file: the build stops there, saying so,
    instead of configuring the game on an empty folder of libraries."""
    (tmp_path / "file").write_text("")
    out = tmp_path / "out"
    run = run_build(script, out_var, [*args, "--configure-only"], out, tmp_path / "file" / "cache",
                    LEAPWICK_DEBIAN_MIRROR=NOWHERE, LEAPWICK_DEBIAN_SECURITY=NOWHERE)
    assert run.returncode != 0, f"the build went on without its library cache:\n{run.stdout[-3000:]}"
    assert "cannot make the library cache" in run.stdout, run.stdout[-3000:]
    assert not (out / "game").exists(), "the game was configured without its libraries"


@pytest.mark.parametrize("script,out_var,args,kind", BUILDS)
def test_a_lock_held_elsewhere_fails_the_build_at_its_deadline(tmp_path, script, out_var, args, kind):
    """Another clone holding the cache's lock for ever: the build gives up
    at LEAPWICK_LIBRARIES_LOCK_TIMEOUT, naming the lock."""
    out, cache = tmp_path / "out", tmp_path / "cache"
    unreachable = dict(LEAPWICK_DEBIAN_MIRROR=NOWHERE, LEAPWICK_DEBIAN_SECURITY=NOWHERE)
    # A first run makes the cache's folder and its lock, then fails at the fetch.
    first = run_build(script, out_var, args, out, cache, deadline=300, **unreachable)
    locks = list((cache / "leapwick").glob(f"{kind}-*.lock"))
    assert first.returncode != 0 and len(locks) == 1, f"{locks}:\n{first.stdout[-3000:]}"
    with open(locks[0], "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        started = time.monotonic()
        run = run_build(script, out_var, args, out, cache, deadline=120,
                        LEAPWICK_LIBRARIES_LOCK_TIMEOUT="2", **unreachable)
        took = time.monotonic() - started
    assert run.returncode != 0, run.stdout[-3000:]
    assert f"{locks[0]} was still held after 2 s" in run.stdout, run.stdout[-3000:]
    assert took < 60, f"the build gave up on the lock {took:.0f} s after it began, not about 2 s after"
