"""Nothing on the terminal when nothing went wrong: a pick, a cancel, a paste
and a drop leave the game's stderr empty, the GTK helper's included (it
writes to the game's stderr)."""
import screens
import xdnd
from pictures import CYAN, MAGENTA


def test_pick_cancel_paste_and_drop_print_nothing(game, pics, xsession, clipboard):
    g = game
    g.pick(pics.runner)
    g.wait_setup("the picked preview", lambda img: screens.preview_problem(img, g.art, MAGENTA))
    g.pick_cancelled()
    g.wait_setup("the placeholder after the cancel", lambda img: screens.preview_problem(img, g.art, None))
    g.pick(pics.runner)
    g.wait_setup("the picked preview again", lambda img: screens.preview_problem(img, g.art, MAGENTA))

    clipboard.set(b"2")
    g.activate_box()
    g.key("ctrl+v")
    g.wait_for("the pasted 2 in the box", lambda img: None if screens.entry_text_right(img) > 0 else "nothing pasted")

    before = g.wait_setup()
    result = xdnd.drop_files(xsession.display, g.window, [pics.in_png_folder])
    g.ensure(result.served == [xdnd.URI_LIST] and result.finished is not None,
             f"the drop did not run its course: {result.as_dict()}", before)
    g.wait_setup("the dropped picture's preview", lambda img: screens.preview_problem(img, g.art, CYAN))

    err = g.stderr(tail=None)
    assert err == "", f"the game or its helper wrote on stderr:\n{err}"
