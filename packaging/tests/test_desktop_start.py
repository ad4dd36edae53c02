"""The desktop entry's command, run as a desktop would run it, starts the installed game."""

import shlex
import shutil

import leapwick_pkg as pkg
from test_metadata import desktop_entry


def test_desktop_entry_command_reaches_the_setup_screen(installed, elsewhere, tmp_path):
    entry = desktop_entry(installed)
    argv = shlex.split(entry["Exec"])
    with pkg.x_server(tmp_path) as env:
        # A desktop finds the command on its PATH, where the package puts the launcher.
        env["PATH"] = f"{pkg.launcher(installed).parent}:{env['PATH']}"
        assert shutil.which(entry["TryExec"], path=env["PATH"]) == str(pkg.launcher(installed))
        seen = pkg.assert_reaches_setup_screen(argv, env, elsewhere, tmp_path)
    # The desktop groups the window under this entry by its class.
    assert entry["StartupWMClass"] in seen["wm_class"], seen["wm_class"]
