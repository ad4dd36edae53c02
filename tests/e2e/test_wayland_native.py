"""A player whose environment asks SDL for native Wayland (SDL_VIDEODRIVER=wayland,
common on sway and Hyprland) still gets a game: the setup screen comes up, a
pick and a paste work, and play runs. Only on the Wayland session."""
import shutil

import pytest
from PIL import Image

import player
import screens
import session
import sway
from pictures import MAGENTA, RUNNER_SIZE


@pytest.fixture
def wayland_session(xsession):
    if getattr(xsession, "kind", "x") != "sway":
        pytest.skip("needs the Wayland session (--session sway)")
    return xsession


def test_game_asked_for_native_wayland_starts_picks_pastes_and_plays(wayland_session, build_dir, scratch,
                                                                      test_out_dir, pics, request):
    work = player.game_folder(build_dir / "imgs", scratch / "native-wayland")
    g = player.Game(wayland_session, [build_dir / "leapwick"], work, test_out_dir / "game",
                    env=dict(wayland_session.env, SDL_VIDEODRIVER="wayland"))
    request.addfinalizer(g.stop)
    try:
        g.start()
    except player.GameExited as e:
        pytest.fail(f"the game did not start with SDL_VIDEODRIVER=wayland: {e}")
    except AssertionError:
        views = [v for v in wayland_session.views() if v["pid"] == g.pid]
        pytest.fail(f"no X window for the game; sway shows it as {views}; stderr: {g.stderr()}")
    shown = session.wait_until("sway showing the game's window",
                               lambda: [v for v in wayland_session.views() if v["pid"] == g.pid], timeout=5)
    assert shown[0]["shell"] == "xwayland", f"sway shows the game as {shown}"
    # It moved itself onto XWayland, and said so in one line.
    lines = [ln for ln in g.stderr().splitlines() if ln.strip()]
    assert len(lines) == 1 and any(w in lines[0].lower() for w in ("x11", "xwayland")), \
        f"expected one line on stderr saying the game runs on X11/XWayland instead, got {lines}"

    g.wait_setup("the setup screen")
    g.pick(pics.runner)
    g.wait_setup("the picked picture's preview", lambda img: screens.preview_problem(img, g.art, MAGENTA))
    clip = sway.WaylandClipboard(wayland_session)
    request.addfinalizer(clip.clear)
    clip.set(b"1.5")
    g.activate_box()
    g.key("ctrl+v")
    g.wait_for("the pasted factor in the box", lambda img: None if screens.entry_text_right(img) > 0 else "empty")
    g.key("Return")
    g.wait_play(MAGENTA, screens.scaled_size(RUNNER_SIZE, 1.5), "play at the pasted factor 1.5")


def test_game_asked_for_native_wayland_without_xwayland_shows_the_setup_screen(wayland_session, build_dir, scratch,
                                                                                 test_out_dir, tmp_path, request):
    """Where there is no XWayland (no DISPLAY) the game runs as a native Wayland
    client: it draws the setup screen, and a close request ends it."""
    env = {k: v for k, v in wayland_session.env.items() if k != "DISPLAY"}
    env["SDL_VIDEODRIVER"] = "wayland"
    work = player.game_folder(build_dir / "imgs", scratch / "native-wayland-only")
    g = player.Game(wayland_session, [build_dir / "leapwick"], work, test_out_dir / "game", env=env)
    request.addfinalizer(g.stop)
    g.launch()

    def view():
        if not g.running():
            pytest.fail(f"the game ended (status {g.returncode()}) without a window; stderr: {g.stderr()}")
        return [v for v in wayland_session.views() if v["pid"] == g.pid]
    shown = session.wait_until("sway showing the game's window", view, timeout=15)[0]
    assert shown["shell"] == "xdg_shell" and shown["app_id"] == "leapwick", f"sway shows the game as {shown}"
    r = shown["rect"]
    assert (r["width"], r["height"]) == screens.WINDOW, f"the game's window is {r}"
    art = screens.Art.load(work / "imgs")

    def setup_shown():
        shot = wayland_session.grab_output(tmp_path / "output.png", (r["x"], r["y"], r["width"], r["height"]))
        return screens.setup_problem(Image.open(shot).convert("RGB"), art) is None
    try:
        session.wait_until("the setup screen drawn natively (read with grim)", setup_shown, timeout=8)
    finally:
        test_out_dir.mkdir(parents=True, exist_ok=True)
        if (tmp_path / "output.png").exists():
            shutil.copy(tmp_path / "output.png", test_out_dir / "native-setup.png")
    wayland_session.swaymsg(f"[pid={g.pid}]", "kill")
    assert g.wait_exit(5) == 0, f"a close request did not end the game with status 0; stderr: {g.stderr()}"
