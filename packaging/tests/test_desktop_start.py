"""The desktop entry's command, run as a desktop would run it, starts the installed game."""

import shlex
import shutil

import leapwick_pkg as pkg
from test_metadata import desktop_entry


def test_desktop_entry_command_reaches_the_setup_screen(installed, elsewhere, tmp_path):
    # Away from the source and build trees, so nothing there can stand in for the install.
    prefix = tmp_path / "prefix"
    shutil.copytree(installed, prefix, symlinks=True)
    assert pkg.SOURCE_DIR not in prefix.resolve().parents and pkg.BUILD_DIR not in prefix.resolve().parents
    entry = desktop_entry(prefix)
    argv = shlex.split(entry["Exec"])
    with pkg.desktop(tmp_path) as x:
        # A desktop finds the command on its PATH, where the package puts the launcher.
        env = dict(x.env, PATH=f"{pkg.launcher(prefix).parent}:{x.env['PATH']}")
        assert shutil.which(entry["TryExec"], path=env["PATH"]) == str(pkg.launcher(prefix))
        seen = pkg.assert_reaches_setup_screen(x, argv, elsewhere, tmp_path, env=env)
    # The desktop groups the window under this entry by its class.
    assert entry["StartupWMClass"] in seen["wm_class"], seen["wm_class"]
