"""The Windows installer under Wine: a silent install (/S) just for the user
(the default: no administrator rights asked for, into the user's own programs
folder, the user's Start menu and Add/Remove Programs entry), or for everyone
(/AllUsers: into Program Files, or a folder of the player's choosing with /D=;
the Start menu of all users and the machine's entry), puts the package's
files there with an uninstaller, a Start-menu shortcut and the Add/Remove
Programs entry; the game starts from that shortcut, finds its pictures and
draws its setup screen; and the silent uninstaller leaves the prefix as it
was before (files and registry keys): it removes the user's programs folder
and list of programs when the install made them, and leaves them when they
were there before, empty as they may be.

Wine reports every user as an administrator. The way of a user without
administrator rights, in which the installer and the uninstaller for
everyone start themselves again with them (runas), is walked with an
installer made for the test that takes "User" as the account type
(make-installer --account-type-for-tests); Wine starts a runas program
without asking, and the test sees the elevated runs come and go. Installers
made for the test also refuse that run or make it fail
(--elevation-for-tests): the installer then installs nothing and says so, in
its exit status when silent, in a message when its pages are walked (read
from the dialogs' controls by window_text.exe)."""
from __future__ import annotations

import pwd
import os
import re
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

import screens
import session
import wine

PROGRAMS_LIST = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = PROGRAMS_LIST + r"\Leapwick"
MAKE_INSTALLER = Path(__file__).resolve().parents[2] / "packaging" / "windows" / "make-installer"
# An emptied working folder of NSIS's in the user's temp folder.
NSIS_TEMP = re.compile(r"users/[^/]+/Temp/~nsu\d+\.tmp")
# Wine names the Windows user after the Unix one.
USER = pwd.getpwuid(os.getuid()).pw_name


@dataclass
class Install:
    switches: list[str]   # given after /S
    folder: str           # where the files go
    shortcut: str         # the Start-menu shortcut
    hive: str             # the .reg file of the Add/Remove Programs entry
    root: str             # and its root key, for messages


JUST_ME = Install([], rf"C:\users\{USER}\AppData\Local\Programs\Leapwick",
                  rf"C:\users\{USER}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Leapwick.lnk",
                  "user.reg", "HKCU")
EVERYONE = Install(["/AllUsers"], r"C:\Program Files\Leapwick",
                   r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Leapwick.lnk", "system.reg", "HKLM")


def unix_path(x, windows: str) -> Path:
    """Where a C:\\ path of the prefix is on this machine."""
    p = PureWindowsPath(windows)
    assert p.drive.upper() == "C:", windows
    return x.drive_c().joinpath(*p.parts[1:])


def read_registry(x) -> dict[str, dict[str, str]]:
    """Every key of the prefix's machine and user registry with its values as
    written in the .reg files (Wine writes them when its server stops)."""
    keys: dict[str, dict[str, str]] = {}
    for name in ("system.reg", "user.reg", "userdef.reg"):
        current = None
        for line in (x.prefix / name).read_text(encoding="utf-8", errors="replace").splitlines():
            m = re.match(r"^\[(.*)\](?: \d+)?$", line)
            if m:
                current = keys.setdefault(f"{name}:{m.group(1)}", {})
            elif current is not None and "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                current[k] = v
    return keys


def reg_value(raw: str) -> str:
    """A REG_SZ value as Wine's .reg files write it ("..." with \\ escapes, and
    \\xHHHH for characters beyond ASCII) in plain text."""
    assert raw.startswith('"') and raw.endswith('"'), raw
    escapes = {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}

    def one(m):
        if m.group(1):
            return chr(int(m.group(1), 16))
        return escapes.get(m.group(2), m.group(2))
    return re.sub(r"\\(?:x([0-9a-fA-F]{1,4})|(.))", one, raw[1:-1])


def snapshot(x) -> tuple[set[str], set[str]]:
    """The prefix's files (under drive_c) and registry keys."""
    x.wait_idle()
    files = {str(p.relative_to(x.drive_c())) for p in x.drive_c().rglob("*")}
    return files, set(read_registry(x))


def prefix_as_before(x, before: tuple[set[str], set[str]], after: tuple[set[str], set[str]]) -> None:
    """The prefix's files and registry keys (snapshot) after as they were before."""
    (files_before, keys_before), (files_after, keys_after) = before, after
    # NSIS leaves its emptied working folders (~nsuN.tmp) in the temp folder.
    left = {f for f in files_after - files_before if not NSIS_TEMP.fullmatch(f)}
    assert not left and not files_before - files_after, (f"files left behind: {sorted(left)}; "
                                                         f"files gone: {sorted(files_before - files_after)}")
    assert all(not any((x.drive_c() / f).iterdir()) for f in files_after - files_before), \
        f"something left in NSIS's temp folders {sorted(files_after - files_before)}"
    assert keys_after == keys_before, (f"registry keys left behind: {sorted(keys_after - keys_before)}; "
                                       f"keys gone: {sorted(keys_before - keys_after)}")


def package_files(package: Path) -> set[str]:
    return {str(p.relative_to(package)) for p in package.rglob("*") if p.is_file()}


def programs_folder(x) -> Path:
    """The user's programs folder, %LOCALAPPDATA%\\Programs."""
    return unix_path(x, rf"C:\users\{USER}\AppData\Local\Programs")


def programs_list_key() -> str:
    return f"user.reg:{PROGRAMS_LIST.replace(chr(92), chr(92) * 2)}"


def programs_folder_and_list(x, there: bool) -> None:
    """The user's programs folder and list of programs there (and empty) before
    the install, or not there (as in a new prefix, whatever an earlier test left)."""
    folder = programs_folder(x)
    if there:
        folder.mkdir(parents=True, exist_ok=True)
        r = x.wine("reg", "add", "HKCU\\" + PROGRAMS_LIST, "/f")
        assert r.returncode == 0, f"reg add: {r.stderr.decode(errors='replace')}"
    else:
        if folder.is_dir():
            folder.rmdir()
        x.wine("reg", "delete", "HKCU\\" + PROGRAMS_LIST, "/f")  # fails when it is not there


@dataclass
class Case:
    way: Install
    chosen: str = ""               # the folder named with /D=, if any
    were_there: bool = False       # the user's programs folder and list were there before
    without_rights: bool = False   # installed and uninstalled by a user without administrator rights


INSTALLS = [
    pytest.param(Case(JUST_ME), id="just-for-me"),
    # The uninstaller leaves what the install did not make, empty as it is.
    pytest.param(Case(JUST_ME, were_there=True), id="just-for-me-its-folder-and-list-there-before"),
    pytest.param(Case(EVERYONE), id="for-everyone"),
    # A folder of its own (the uninstaller takes away the folder it installed into, not its parents).
    pytest.param(Case(EVERYONE, r"C:\Jeux été"), id="for-everyone-chosen-folder-with-accents"),
    # Each starts itself again with the rights; the chosen folder reaches the elevated installer,
    # and the elevated uninstaller removes that folder.
    pytest.param(Case(EVERYONE, r"C:\Jeux été", without_rights=True),
                 id="for-everyone-chosen-folder-by-a-user-without-administrator-rights"),
]


@pytest.fixture(scope="module")
def test_installer(package, scratch):
    """Makes (once for each set) an installer of the package with make-installer's options for the tests."""
    made: dict[tuple[str, ...], Path] = {}

    def make(*options: str) -> Path:
        if options not in made:
            out = scratch / ("installer" + "".join(f"-{o.lstrip('-')}" for o in options))
            out.mkdir(parents=True, exist_ok=True)
            r = subprocess.run([str(MAKE_INSTALLER), str(package), str(out), *options], capture_output=True, text=True)
            assert r.returncode == 0, f"make-installer {' '.join(options)}: {r.stdout}{r.stderr}"
            made[options] = Path(r.stdout.splitlines()[0])
        return made[options]
    return make


WITHOUT_RIGHTS = ("--account-type-for-tests", "User")


@pytest.fixture(scope="module")
def installer_without_rights(test_installer) -> Path:
    """An installer of the package that takes its user for one without administrator rights."""
    return test_installer(*WITHOUT_RIGHTS)


class ElevatedRuns:
    """The command lines of the installer's and uninstaller's elevated runs
    (those given /Elevated) that came and went in the prefix while it lived."""

    def __init__(self, x):
        self.x = x
        self.seen: set[str] = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def _watch(self) -> None:
        mark = f"WINEPREFIX={self.x.prefix}".encode()
        while not self._stop.is_set():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
                    if b"/Elevated" in cmdline and mark in Path(f"/proc/{entry}/environ").read_bytes().split(b"\0"):
                        self.seen.add(cmdline.replace(b"\0", b" ").decode(errors="replace").strip())
                except OSError:
                    continue
            time.sleep(0.02)

    def __enter__(self) -> "ElevatedRuns":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join()


def test_installer_asks_for_no_administrator_rights(installer):
    """Windows reads the manifest: asInvoker starts it with the user's own rights
    (no UAC prompt); it asks for them itself only for an install for everyone."""
    as_invoker = b'level="asInvoker"' in installer.read_bytes()
    assert as_invoker, "the installer's manifest asks for more than the user's own rights"


@pytest.mark.parametrize("case", INSTALLS)
def test_silent_install_starts_from_the_shortcut_and_uninstalls_without_a_trace(
        request, installer, package, wine_session, games, scratch, timings, case):
    x = wine_session
    way, chosen = case.way, case.chosen
    folder = chosen or way.folder
    key = f"{way.hive}:{UNINSTALL_KEY.replace(chr(92), chr(92) * 2)}"
    other_hive = "system.reg" if way.hive == "user.reg" else "user.reg"
    if case.without_rights:
        installer = request.getfixturevalue("installer_without_rights")
    if way is JUST_ME:
        programs_folder_and_list(x, case.were_there)
    # Compared with the prefix as a restart leaves it, as after the uninstall.
    x.restart()
    files_before, keys_before = snapshot(x)
    if way is JUST_ME:
        assert case.were_there == programs_folder(x).is_dir() == (programs_list_key() in keys_before), \
            "the user's programs folder and list are not as the test means them to be before the install"

    begun = time.monotonic()
    # /D= comes last and unquoted, spaces and all, as typed at a Windows prompt:
    # wine would quote one argument holding a space, so it is given in words.
    with ElevatedRuns(x) as elevated:
        r = x.wine(installer, "/S", *way.switches, *(f"/D={chosen}".split(" ") if chosen else []))
        assert r.returncode == 0, f"the installer ended with status {r.returncode}: {r.stderr.decode(errors='replace')}"
        x.wait_idle()
    timings(f"silent install into {folder}: {time.monotonic() - begun:.1f} s")
    if case.without_rights:
        assert elevated.seen, "the installer did not start itself again with administrator rights"
    else:
        assert not elevated.seen, f"the installer asked for administrator rights it had: {sorted(elevated.seen)}"

    # The package's files, the uninstaller beside them, the shortcut and the uninstall entry.
    place = unix_path(x, folder)
    installed = {str(p.relative_to(place)) for p in place.rglob("*") if p.is_file()} if place.is_dir() else set()
    expected = package_files(package) | {"uninstall.exe"}
    assert installed == expected, (f"in {folder}: missing {sorted(expected - installed)}, "
                                   f"not from the package {sorted(installed - expected)}")
    for rel in package_files(package):
        assert (place / rel).read_bytes() == (package / rel).read_bytes(), f"{rel} differs from the package's"
    assert unix_path(x, way.shortcut).is_file(), f"no Start-menu shortcut {way.shortcut}"
    registry = read_registry(x)
    entry = registry.get(key)
    assert entry, f"no Add/Remove Programs entry {way.root}\\{UNINSTALL_KEY}"
    assert f"{other_hive}:{UNINSTALL_KEY.replace(chr(92), chr(92) * 2)}" not in registry, \
        f"an Add/Remove Programs entry in {other_hive} too"
    values = {k.strip('"'): v for k, v in entry.items()}
    assert reg_value(values["DisplayName"]) == "Leapwick"
    assert reg_value(values["InstallLocation"]) == folder
    assert reg_value(values["UninstallString"]) == f'"{folder}\\uninstall.exe"'
    assert reg_value(values["QuietUninstallString"]) == f'"{folder}\\uninstall.exe" /S'
    size_kb = sum(-(-(package / rel).stat().st_size // 1024) for rel in package_files(package))
    assert values["EstimatedSize"] == f"dword:{size_kb:08x}", f"EstimatedSize {values['EstimatedSize']}, " \
        f"not the package's {size_kb} KiB"

    # Started as the Start menu does, from a working folder that has no pictures:
    # the shortcut starts it in its own folder.
    g = games.windows([way.shortcut], scratch, package / "imgs", via_start=True)
    img = g.wait_setup("the setup screen of the installed game",
                       lambda img: screens.layout_problem(img, g.art) or screens.preview_problem(img, g.art, None),
                       timeout=20)
    g.save("installed-setup", img)
    # The shell gives no exit status back; the lane checks it for the same game.
    g.request_close()
    g.wait_exit(15)

    uninstaller = str(PureWindowsPath(folder) / "uninstall.exe")
    begun = time.monotonic()
    with ElevatedRuns(x) as elevated:
        r = x.wine(uninstaller, "/S")
        assert r.returncode == 0, f"the uninstaller ended with status {r.returncode}"
        # It goes on from a copy of itself in the temp folder, which it cannot
        # delete while it runs: Windows deletes it at the next start, as Wine's
        # wineboot does here.
        x.wait_idle()
    timings(f"silent uninstall from {folder}: {time.monotonic() - begun:.1f} s")
    if case.without_rights:
        assert elevated.seen, "the uninstaller did not start itself again with administrator rights"
    else:
        assert not elevated.seen, f"the uninstaller asked for administrator rights it had: {sorted(elevated.seen)}"
    x.restart()
    files_after, keys_after = snapshot(x)
    assert not place.exists(), f"{folder} is still there, holding {sorted(p.name for p in place.rglob('*'))}"
    assert not unix_path(x, way.shortcut).exists(), "the Start-menu shortcut is still there"
    assert key not in keys_after, \
        "the Add/Remove Programs entry is still there"
    if case.were_there:
        assert programs_folder(x).is_dir(), "the user's programs folder, there before the install, is gone"
        assert programs_list_key() in keys_after, "the user's list of programs, there before the install, is gone"
    prefix_as_before(x, (files_before, keys_before), (files_after, keys_after))


# What Windows answers when the installer asks for administrator rights, as an
# installer made for the test has it (make-installer --elevation-for-tests),
# and the status a silent installer then ends with: Windows' ERROR_CANCELLED
# for a refused prompt, the status of the run with the rights when that run
# fails.
REFUSALS = [
    pytest.param("refused", 1223, id="the-prompt-refused"),
    pytest.param("fails", 2, id="the-run-with-the-rights-failing"),
]


@pytest.mark.parametrize("answer,status", REFUSALS)
def test_silent_install_for_everyone_not_given_the_rights_ends_with_a_status_and_installs_nothing(
        test_installer, wine_session, answer, status):
    x = wine_session
    installer = test_installer(*WITHOUT_RIGHTS, "--elevation-for-tests", answer)
    x.restart()
    before = snapshot(x)
    with ElevatedRuns(x) as elevated:
        r = x.wine(installer, "/S", "/AllUsers")
        x.wait_idle()
    # Wine gives a Windows program's status to Linux as its lowest 8 bits.
    assert r.returncode == status & 0xFF, (f"the installer ended with status {r.returncode}, not {status} "
                                           f"({status & 0xFF} under Wine); Windows' answer for the test: {answer}")
    assert bool(elevated.seen) == (answer == "fails"), f"runs with the rights: {sorted(elevated.seen)}"
    x.restart()
    prefix_as_before(x, before, snapshot(x))


CAPTION = "Leapwick Setup"
WHO_PAGE = "Just for &me (no administrator rights needed)"


class InstallerPages:
    """An installer started without /S on the Wine desktop: what its visible
    windows (the installer's, a message box, all captioned "Leapwick Setup",
    with a space or more on some pages) say, read with window_text.exe, and keys pressed into them."""

    def __init__(self, x, window_text: Path, installer: Path, args: list[str], log_dir: Path):
        self.x, self.window_text = x, window_text
        log_dir.mkdir(parents=True, exist_ok=True)
        self.log_dir = log_dir
        with open(log_dir / "installer.stderr", "wb") as err:
            self.proc = subprocess.Popen(["wine", str(installer), *args], env=x.env, stdout=subprocess.DEVNULL,
                                         stderr=err, start_new_session=True)

    def texts(self) -> list[str]:
        # Into a file, not a pipe: a Wine server this run happens to start keeps
        # its output open, and a pipe would then not end with it.
        out = self.log_dir / "window_text.out"
        with open(out, "wb") as f:
            r = subprocess.run(["wine", str(self.window_text), CAPTION], env=self.x.env, stdout=f,
                               stderr=subprocess.DEVNULL, timeout=30 * session.time_scale)
        return out.read_bytes().decode(errors="replace").splitlines() if r.returncode == 0 else []

    def windows(self) -> list[int]:
        return self.x.windows("--name", f"^{CAPTION}")

    def wait_for(self, what: str, wanted) -> list[str]:
        """The texts once wanted(texts) holds; fails when the installer ends first."""
        seen: list[str] = []

        def check():
            nonlocal seen
            seen = self.texts()
            if wanted(seen):
                return seen
            if self.proc.poll() is not None:
                raise AssertionError(f"the installer ended (status {self.proc.returncode}) before {what} was "
                                     f"shown; its windows said last {seen}")
            return None
        try:
            return session.wait_until(what, check, timeout=40)
        except AssertionError as e:
            self.save("not-seen")
            raise AssertionError(f"{e}; the installer's windows say {seen}; running: "
                                 f"{[c for c in self.x.wine_processes() if 'setup' in c.lower()]}") from None

    def wait_for_line(self, what: str, line: str) -> list[str]:
        return self.wait_for(what, lambda texts: line in texts)

    def press(self, window: int, *keys: str) -> None:
        self.x.xdo("windowactivate", "--sync", window)
        self.x.xdo("windowfocus", "--sync", window)
        self.x.xdo("key", "--clearmodifiers", *keys)

    def only_window(self) -> int:
        shown = session.wait_until(f"one window captioned {CAPTION!r}", lambda: (w := self.windows()) and
                                   len(w) == 1 and w, timeout=20)
        return shown[0]

    def save(self, name: str) -> None:
        for i, w in enumerate(self.windows()):
            try:
                self.x.grab(w).save(self.log_dir / f"{name}-{i}.png")
            except AssertionError:
                pass

    def wait_exit(self, timeout: float = 30) -> int:
        return self.proc.wait(timeout * session.time_scale)

    def stop(self) -> None:
        session.kill_group(self.proc)


@pytest.fixture
def pages(wine_session, window_text, test_out_dir):
    started: list[InstallerPages] = []

    def start(installer: Path, *args: str) -> InstallerPages:
        started.append(InstallerPages(wine_session, window_text, installer, list(args), test_out_dir))
        return started[-1]
    yield start
    for p in started:
        p.stop()


def choose_for_everyone(p: InstallerPages) -> None:
    """From the welcome page on: "For everyone" chosen on the page of the two ways, and Next."""
    p.wait_for("the welcome page", lambda texts: any(t.startswith("Welcome to Leapwick") for t in texts))
    p.press(p.only_window(), "Return")
    p.wait_for_line("the page of the two ways", WHO_PAGE)
    p.press(p.only_window(), "alt+e", "Return")


def test_refused_rights_are_told_in_a_message_and_the_page_of_the_two_ways_comes_back(
        test_installer, wine_session, pages, test_out_dir):
    x = wine_session
    installer = test_installer(*WITHOUT_RIGHTS, "--elevation-for-tests", "refused")
    x.restart()
    before = snapshot(x)
    p = pages(installer)
    choose_for_everyone(p)
    said = "Leapwick was not installed for everyone: administrator rights were not given."
    p.wait_for_line("the message that nothing was installed", said)
    # The message box: the smaller of the two windows of the caption.
    shown = session.wait_until("the message box beside the installer's window", lambda: len(p.windows()) == 2
                               and p.windows(), timeout=20)
    box = min(shown, key=lambda w: x.grab(w).size[0] * x.grab(w).size[1])
    x.grab(box).save(test_out_dir / "message-box.png")
    p.press(box, "Return")
    p.wait_for("the page of the two ways again, the message gone",
               lambda texts: WHO_PAGE in texts and said not in texts)
    assert p.proc.poll() is None, "the installer ended after the message"
    p.press(p.only_window(), "Escape")
    p.wait_exit()
    x.restart()
    prefix_as_before(x, before, snapshot(x))


def test_for_everyone_chosen_on_the_page_after_current_user_installs_for_everyone(
        installer_without_rights, package, wine_session, pages):
    """/CurrentUser on the command line selects "Just for me" on the page; the
    player chooses "For everyone" there, and the run with administrator rights
    installs into Program Files, with the Start menu of all users and the
    machine's entry, not into the profile of whoever gave it the rights."""
    x = wine_session
    x.restart()
    before = snapshot(x)
    with ElevatedRuns(x) as elevated:
        p = pages(installer_without_rights, "/CurrentUser")
        choose_for_everyone(p)
        p.wait_for("the welcome page of the run with administrator rights",
                   lambda texts: any(t.startswith("Welcome to Leapwick") for t in texts))
        assert elevated.seen, "no run with administrator rights started"
        p.press(p.only_window(), "Return")
        texts = p.wait_for("the folder page", lambda texts: "Destination Folder" in texts)
        assert EVERYONE.folder in texts, f"the run with administrator rights offers another folder: {texts}"
        p.press(p.only_window(), "Return")
        p.wait_for("the finish page", lambda texts: any(t.startswith("Completing Leapwick") for t in texts))
        p.press(p.only_window(), "Return")
        # "Play Leapwick now" is ticked: the game starts; closed again.
        game = session.wait_until("the game's window", lambda: x.windows("--class", wine.WINDOW_CLASS), timeout=30)
        x.request_close(game[0])
        status = p.wait_exit()
        x.wait_idle()
    assert status == 0, f"the installer ended with status {status}"
    registry = read_registry(x)
    assert f"system.reg:{UNINSTALL_KEY.replace(chr(92), chr(92) * 2)}" in registry, "no entry of the machine's"
    assert f"user.reg:{UNINSTALL_KEY.replace(chr(92), chr(92) * 2)}" not in registry, "an entry of the user's"
    place = unix_path(x, EVERYONE.folder)
    installed = {str(q.relative_to(place)) for q in place.rglob("*") if q.is_file()} if place.is_dir() else set()
    assert installed == package_files(package) | {"uninstall.exe"}, f"in {EVERYONE.folder}: {sorted(installed)}"
    assert unix_path(x, EVERYONE.shortcut).is_file(), f"no shortcut {EVERYONE.shortcut}"
    assert not unix_path(x, JUST_ME.folder).exists(), f"installed into {JUST_ME.folder} too"

    r = x.wine(str(PureWindowsPath(EVERYONE.folder) / "uninstall.exe"), "/S")
    assert r.returncode == 0, f"the uninstaller ended with status {r.returncode}"
    x.restart()
    prefix_as_before(x, before, snapshot(x))
