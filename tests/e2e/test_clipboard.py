"""Ctrl+V in the entry box: the clipboard's "text/plain;charset=utf-8" bytes replace the text."""
import pytest

import screens


@pytest.fixture(scope="module")
def paste_game(module_launch):
    g = module_launch()
    g.wait_setup()
    return g


def _set_text(g, text):
    """Empties the active box, then types text; gives the box's inside as drawn."""
    g.activate_box()
    g.key(*["BackSpace"] * 5)
    g.wait_for("an empty box", lambda img: None if screens.entry_text_right(img) == 0 else "text left")
    if text:
        g.type(text)
    want = len(text.replace(" ", ""))

    def drawn(img):
        return None if (screens.entry_text_right(img) > 0) == bool(want) else "typed text not drawn"
    g.wait_for(f"{text!r} typed", drawn)
    return screens.box_interior(g.settle(screens.box_interior))


# clipboard bytes (None: nobody owns the clipboard), the text the box must then hold
PASTES = [
    pytest.param(b"2", "2", id="digit-replaces-typed-text"),
    pytest.param(b"1\x00.5", "1.5", id="nul-bytes-removed"),
    pytest.param(b"3 4", "3 4", id="blank-kept-until-return"),
    pytest.param(b"\xff\xfe7", "77", id="invalid-utf8-leaves-text"),
    pytest.param(b"", "", id="empty-clears-text"),
    pytest.param(None, "77", id="no-owner-leaves-text"),
]


@pytest.fixture(scope="module")
def typed_look(paste_game):
    """How the box looks with a text typed into it, for comparing with pasted text."""
    seen = {}

    def look(text):
        if text not in seen:
            seen[text] = _set_text(paste_game, text)
        return seen[text]
    return look


@pytest.mark.parametrize("data,expected", PASTES)
def test_ctrl_v_pastes_clipboard_text(paste_game, typed_look, clipboard, data, expected):
    g = paste_game
    want = typed_look(expected + "9")
    _set_text(g, "77")
    if data is None:
        clipboard.clear()
    else:
        clipboard.set(data)
    g.key("ctrl+v")
    # A 9 typed after the paste shows once the paste has been handled: the box
    # must then hold the expected text and the 9.
    g.type("9")

    def pasted(img):
        return None if screens.box_interior(img) == want else "the box does not show the expected text"
    g.wait_for(f"the box showing {expected + '9'!r} after Ctrl+V and a 9", pasted)
