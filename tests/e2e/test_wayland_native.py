"""A player whose environment asks SDL for native Wayland (SDL_VIDEODRIVER=wayland,
common on sway and Hyprland) still gets a game: the setup screen comes up, a
pick and a paste work, and play runs. Only on the Wayland session."""
import pytest

import leapwick_driver as drv
import screens
import sway
from pictures import MAGENTA, RUNNER_SIZE


class _WithEnv:
    """The session, with a few more variables in its programs' environment."""

    def __init__(self, session, **extra):
        self._session = session
        self.env = dict(session.env, **extra)

    def __getattr__(self, name):
        return getattr(self._session, name)


@pytest.fixture
def wayland_session(xsession):
    if getattr(xsession, "kind", "x") != "sway":
        pytest.skip("needs the Wayland session (--session sway)")
    return xsession


def test_game_asked_for_native_wayland_starts_picks_pastes_and_plays(wayland_session, build_dir, scratch,
                                                                      test_out_dir, pics, request):
    session = _WithEnv(wayland_session, SDL_VIDEODRIVER="wayland")
    work = scratch / "native-wayland"
    g = drv.Game(session, build_dir, work, test_out_dir / "game")
    request.addfinalizer(g.stop)
    try:
        g.start()
    except drv.GameExited as e:
        pytest.fail(f"the game did not start with SDL_VIDEODRIVER=wayland: {e}")
    except AssertionError:
        views = [v for v in wayland_session.views() if v["pid"] == g.proc.pid]
        pytest.fail(f"no X window for the game; sway shows it as {views}; stderr: {g.stderr()}")
    shown = [v for v in wayland_session.views() if v["pid"] == g.proc.pid]
    assert shown and shown[0]["shell"] == "xwayland", f"sway shows the game as {shown}"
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
