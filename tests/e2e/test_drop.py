"""Files dropped on the setup screen from a file manager (XDND): a usable
picture is taken as a pick from the dialog would be, anything else changes
nothing, and a drag source that vanishes mid-drop does not end the game."""
import pytest

import ping
import screens
import session
import xdnd
from pictures import CYAN, MAGENTA, ORANGE, RUNNER_SIZE, solid


@pytest.fixture(scope="module")
def drops(pics):
    """The drop fixtures beside the suite's pictures: a text file, and a picture
    whose name needs escaping in a URI."""
    folder = pics.runner.parent / "drops"
    folder.mkdir(exist_ok=True)
    notes = folder / "notes.txt"
    notes.write_text("a shopping list, not a picture\n")
    spaced = folder / "my runner #1 ë.png"
    solid(ORANGE).save(spaced)
    return {"runner": pics.runner, "cyan": pics.in_png_folder, "notes": notes, "spaced": spaced,
            "text_as_png": pics.text_as_png, "capital_ext": pics.capital_ext}


# Drops one after another (each a list of files dropped together), the preview
# colour then expected (None: the placeholder), and whether Return with 1.5 plays.
DROPS = [
    pytest.param([["runner"]], MAGENTA, True, id="png-is-taken"),
    pytest.param([["notes"]], None, False, id="notes.txt-changes-nothing"),
    pytest.param([["runner"], ["notes"]], MAGENTA, True, id="notes.txt-keeps-the-earlier-drop"),
    pytest.param([["runner"], ["text_as_png"]], MAGENTA, True, id="png-that-does-not-load-keeps-the-earlier-drop"),
    pytest.param([["runner"], ["capital_ext"]], MAGENTA, True, id="capital-PNG-keeps-the-earlier-drop"),
    pytest.param([["runner", "cyan", "notes"]], CYAN, True, id="several-files-last-usable-counts"),
    pytest.param([["spaced"]], ORANGE, True, id="name-with-blank-hash-and-accent"),
]


@pytest.mark.parametrize("sequence,colour,plays", DROPS)
def test_drop_on_setup_screen_is_taken_like_a_pick(game, xsession, drops, sequence, colour, plays):
    g = game
    for i, files in enumerate(sequence):
        before = g.wait_setup()
        result = xdnd.drop_files(xsession.display, g.window, [drops[f] for f in files])
        g.ensure(result.served == [xdnd.URI_LIST] and result.finished is not None,
                 f"the drop of {files} did not run its course: {result.as_dict()}", before)
        if i < len(sequence) - 1:     # every earlier drop here is the magenta runner
            g.wait_setup(f"the preview after dropping {files}",
                         lambda img: screens.preview_problem(img, g.art, MAGENTA))
    g.wait_setup(f"the preview after the drops {sequence}",
                       lambda img: screens.preview_problem(img, g.art, colour))
    g.watch(0.3, lambda img: screens.preview_problem(img, g.art, colour), "the preview staying")
    g.enter_factor("1.5")
    if plays:
        g.wait_play(colour, screens.scaled_size(RUNNER_SIZE, 1.5), "play with the dropped runner")
    else:
        g.wait_for("the error screen: no usable picture dropped", screens.error_problem)


def test_drag_source_that_vanishes_mid_drop_leaves_the_game_running(game, xsession, drops):
    g = game
    pinger = ping.Pinger(xsession.display)
    try:
        xdnd.drop_files(xsession.display, g.window, [drops["runner"]], vanish=True)
        # The game has read the drag's messages (and answered a gone window) by
        # the time it answers a ping sent after them.
        took = pinger.ping(g.window, 2.0 * session.time_scale)
        g.ensure(took is not None, f"no answer to a ping after the drag source vanished; stderr: {g.stderr()}")
        g.wait_setup("the setup screen after the drag source vanished",
                     lambda img: screens.preview_problem(img, g.art, None))
        g.ensure(pinger.ping(g.window, 2.0 * session.time_scale) is not None,
                 "the game stopped answering after the vanished drag")
        g.ensure(g.running(), f"the game ended after the vanished drag; stderr: {g.stderr()}")
    finally:
        pinger.close()
