"""The game on a desktop: it keeps answering the window manager while a helper
runs, a clipboard owner that never answers cannot hold it, and the file dialog
belongs to the game window. Run on both desktops (Xvfb with openbox, and a
headless sway with XWayland)."""

import pytest
from Xlib import display

import ping
import scenarios
import screens
import session
from pictures import MAGENTA, RUNNER_SIZE

PASTE_TYPE = "text/plain;charset=utf-8"


def helpers(game) -> list[int]:
    """The game's live child processes (the GTK helper while it runs)."""
    return session.children(game.pid)


def give_focus(x, window: int) -> None:
    """Keyboard focus to the window, past any dialog the window manager would favour."""
    if getattr(x, "kind", "x") == "sway":
        x.focus(window)
    else:
        x.xdo("windowfocus", "--sync", str(window))


@pytest.fixture(scope="module")
def pinger(xsession):
    p = ping.Pinger(xsession.display)
    yield p
    p.close()


expect_answer = scenarios.expect_answer


def test_window_answers_pings_during_the_dialog_and_handles_what_was_typed_meanwhile(game, pics, pinger):
    g = game
    g.ensure(pinger.supports_ping(g.window), "the game window does not list _NET_WM_PING in WM_PROTOCOLS")
    expect_answer(g, pinger, "on the setup screen")
    dialog = g.open_picker()
    expect_answer(g, pinger, "with the file dialog open")
    # Meanwhile the player clicks into the box and types a factor into the game.
    g.click(*screens.BOX_CLICK)
    give_focus(g.x, g.window)
    g.x.xdo("type", "--delay", "20", "2.5")
    expect_answer(g, pinger, "with the file dialog open, after clicks and keys for the game")
    g.choose_file(dialog, str(pics.runner))
    g.wait_setup("the picked picture's preview after the dialog",
                 lambda img: screens.preview_problem(img, g.art, MAGENTA))
    # The click and "2.5" were handled after the pick: Return alone plays at 2.5.
    g.focus()
    g.wait_for("the box active with the text typed during the dialog",
               lambda img: screens.box_active_problem(img) or (
                   None if screens.entry_text_right(img) > 0 else "no text in the box"))
    g.key("Return")
    g.wait_play(MAGENTA, screens.scaled_size(RUNNER_SIZE, 2.5), "play at the factor typed during the dialog")


def test_paste_from_an_owner_that_never_answers_gives_up_and_keeps_the_text(game, pinger):
    def helper_left():
        return f"the clipboard helper still runs ({helpers(game)})" if helpers(game) else None
    scenarios.paste_from_an_owner_that_never_answers(game, pinger, asked=PASTE_TYPE, busy=helper_left)


def _title(d, window) -> str:
    prop = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if prop and prop.value:
        return prop.value.decode() if isinstance(prop.value, bytes) else str(prop.value)
    name = window.get_wm_name()
    return name.decode(errors="replace") if isinstance(name, bytes) else (name or "")


def test_file_dialog_is_transient_for_the_game_and_carries_its_class(game, xsession):
    g = game
    dialog = g.open_picker()
    try:
        helper = helpers(g)
        g.ensure(helper, "no helper process while the dialog is open")
        shown = xsession.windows("--pid", str(helper[0]))
        if not shown and getattr(xsession, "kind", "x") == "sway":
            views = [v for v in xsession.views() if v["pid"] == helper[0]]
            g.fail(f"the dialog is not an X window on the game's display; sway shows it as {views}")
        g.ensure(shown, f"the helper ({helper[0]}) shows no window on the game's display")
        d = display.Display(xsession.display)
        try:
            game_win = d.create_resource_object("window", g.window)
            dlg = d.create_resource_object("window", shown[0])
            parent = dlg.get_wm_transient_for()
            title = _title(d, dlg)
            dlg_class, game_class = dlg.get_wm_class(), game_win.get_wm_class()
        finally:
            d.close()
        g.ensure(parent is not None and parent.id == g.window,
                 f"the dialog's WM_TRANSIENT_FOR is {parent.id if parent else None}, not the game window {g.window}")
        g.ensure(dlg_class == game_class, f"the dialog's WM_CLASS {dlg_class} is not the game's {game_class}")
        g.ensure("helper" not in title.lower(), f"the dialog's title {title!r} names the helper")
        if getattr(xsession, "kind", "x") == "sway":
            view = [v for v in xsession.views() if v["x11_window"] == shown[0]]
            g.ensure(view and view[0]["shell"] == "xwayland", f"sway shows the dialog as {view}")
    finally:
        g.cancel_dialog(dialog)
