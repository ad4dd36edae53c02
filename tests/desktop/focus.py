"""Another program's window holding the keyboard focus, as when a player
switches away (to copy a number, say) and then clicks back on the game: that
one click must count (SDL drops the click that activates a window unless told
not to; on X11 when it comes within 10 ms of the focus, as it does under a
click-to-focus window manager)."""
from __future__ import annotations

import time

from Xlib import X, Xutil, display

import screens
from session import deadline_in

# Right of the game window and below the dialog's place, so it covers neither.
OTHER_AT, OTHER_SIZE = (1000, 700), (240, 160)


class OtherWindow:
    """A plain top-level window of another X client, placed at OTHER_AT."""

    def __init__(self, display_name: str):
        self.d = display.Display(display_name)
        s = self.d.screen()
        self.window = s.root.create_window(*OTHER_AT, *OTHER_SIZE, 0, s.root_depth,
                                           background_pixel=s.white_pixel, event_mask=X.FocusChangeMask)
        self.window.set_wm_name("another program")
        self.window.set_wm_class("another", "Another")
        self.window.set_wm_hints(flags=Xutil.InputHint, input=1)
        self.window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.PPosition, x=OTHER_AT[0], y=OTHER_AT[1])
        self.window.map()
        self.d.sync()
        self.id = self.window.id

    def close(self) -> None:
        try:
            self.window.destroy()
            self.d.close()
        except Exception:  # noqa: BLE001 - already gone with its display
            pass

    def __enter__(self) -> "OtherWindow":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def first_click_counts(g) -> None:
    """Gives the focus to another window, then clicks the game's entry box once:
    the box must turn active (no second click)."""
    with OtherWindow(g.x.display) as other:
        deadline = deadline_in(10)
        while True:
            g.x.xdo("windowactivate", "--sync", other.id, timeout=10)
            focused = g.x.run("xdotool", "getwindowfocus", check=False).strip()
            if focused == str(other.id):
                break
            if time.monotonic() > deadline:
                g.fail(f"the other window never took the focus (focus on {focused})")
            time.sleep(0.1)
        img = g.wait_setup("the setup screen with the focus elsewhere")
        g.ensure(screens.box_active_problem(img) is not None, "the entry box is active before the click", img)
        g.click(*screens.BOX_CLICK)
        g.wait_for("the entry box active after one click on the window that had no focus",
                   screens.box_active_problem, timeout=3)
