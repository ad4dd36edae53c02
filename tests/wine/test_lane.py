"""The Windows game under Wine, played end to end as a player would, and its
screens compared pixel for pixel with the Linux game's at the same moments.

One game, unpacked from the portable zip, plays the whole lane: start; the Windows file dialog (as Wine draws
it) cancelled with Escape, then a picture picked by typing a Z:\\ path and
Return, then one whose folder and name have accents; a paste of text put on
the X clipboard with xclip (Wine hands it to the Windows clipboard); play, a
jump, game over, restart, B; and a close request, which must end it with
status 0. The Linux build plays the same lane on the same desktop for the
comparison."""
from __future__ import annotations

import time

import pytest
from PIL import Image, ImageChops

import scenarios
import screens
import session
import wine
from pictures import CYAN, MAGENTA

FACTOR = "2.5"
PASTED = "2.5é"                       # BackSpace then leaves the factor
SIZE = (100, 150)                     # the 40 x 60 picture at 2.5
GROUND_TOP = screens.RUNNER_ROW - SIZE[1]

# What each kind of game saw at each moment (filled by the lane, read by the comparison).
SEEN: dict[str, dict] = {}


def lane(g, pics, clipboard) -> dict:
    """Plays the lane; gives the screenshots of its moments."""
    seen: dict = {}
    # The box is 300 px wide in the first drawing only: the moment compared is
    # after it, whichever drawing a screenshot happens to catch first.
    seen["setup"] = g.wait_setup("the setup screen after start",
                                 lambda img: screens.layout_problem(img, g.art)
                                 or screens.preview_problem(img, g.art, None)
                                 or (None if screens.box_right_edge(img) == screens.BOX_LEFT + 470 - 1
                                     else "the box as wide as in the first drawing"))

    # The dialog, cancelled: the prompt screen behind it, then the setup screen as before.
    dialog = g.open_picker()
    seen["prompt"] = g.wait_for("the prompt screen behind the open dialog",
                                lambda img: screens.prompt_problem(img, g.art))
    g.cancel_dialog(dialog)
    g.wait_setup("the setup screen after the cancelled dialog", lambda img: screens.preview_problem(img, g.art, None))

    # Two picks: a plain path, then one with accents in the folder and the name.
    for name, path, colour in (("plain", pics.plain, MAGENTA), ("accented", pics.accented, CYAN)):
        g.pick(path)
        seen[f"preview-{name}"] = g.wait_setup(f"the preview of the {name} pick",
                                               lambda img, c=colour: screens.preview_problem(img, g.art, c))

    # The paste replaces what was typed; BackSpace takes its last character (é) whole.
    g.activate_box()
    g.type(FACTOR)
    typed = screens.box_interior(g.wait_for(f"{FACTOR!r} typed", lambda img: None if screens.entry_text_right(img)
                                            else "no text in the box"))
    typed = screens.box_interior(g.settle(screens.box_interior))
    clipboard.set(PASTED.encode())
    g.key("ctrl+v")
    seen["pasted"] = g.wait_for(f"the box showing the pasted {PASTED!r}",
                                lambda img: None if screens.box_interior(img) != typed
                                and screens.entry_text_right(img) > 0 else "the box still shows the typed text")
    seen["pasted"] = g.settle(screens.box_interior)
    g.key("BackSpace")
    g.wait_for(f"the box showing {FACTOR!r} again after BackSpace",
               lambda img: None if screens.box_interior(img) == typed else "the box differs from the typed text")
    clipboard.clear()

    # Play at the pasted factor, a jump, and game over.
    g.key("Return")
    seen["play"] = [g.wait_play(CYAN, SIZE, "play at the pasted factor")]
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        img = g.shot()
        if screens.game_over_problem(img, g.art) is not None:
            seen["play"].append(img)
        time.sleep(0.03)

    def airborne(img):
        box = screens.runner_box(img, CYAN)
        return None if box and box[1] < GROUND_TOP - 40 else f"runner at {box} (on the ground its top is {GROUND_TOP})"
    g.hold_key_until("space", "the runner rising while Space is held", airborne)
    g.wait_for("the runner landing again", lambda img: screens.runner_problem(img, CYAN, SIZE)
               if screens.game_over_problem(img, g.art) else None, timeout=10)

    seen["game-over"], seen["back"] = scenarios.game_over_restart_and_back(g, CYAN, SIZE)

    g.request_close()
    status = g.wait_exit(15)
    g.ensure(status == 0, f"exit status {status} after a close request; stderr {g.stderr_path}")
    return seen


def test_lane_under_wine(games, portable, pics, wine_session, timings):
    """Played from the portable zip, unpacked."""
    begun = time.monotonic()
    g = games.windows([portable / "leapwick.exe"], portable, portable / "imgs")
    started = time.monotonic() - begun
    clipboard = wine.WineClipboard(wine_session)
    try:
        SEEN["windows"] = lane(g, pics, clipboard)
    finally:
        clipboard.clear()
    timings(f"Windows game: window after {started:.1f} s; the whole lane in {time.monotonic() - begun:.1f} s")


# --- the comparison with the Linux game ----------------------------------------------------

def differing(a: Image.Image, b: Image.Image, box=None) -> tuple[int, tuple | None]:
    """How many pixels differ between a and b (in box), and their bounding box."""
    if box:
        a, b = a.crop(box), b.crop(box)
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).convert("L").point(lambda v: 255 if v else 0)
    n = diff.histogram()[255]
    bbox = diff.getbbox()
    if bbox and box:
        bbox = (bbox[0] + box[0], bbox[1] + box[1], bbox[2] + box[0], bbox[3] + box[1])
    return n, bbox


# Moments that are the same on both, compared whole.
WHOLE = ("setup", "prompt", "preview-plain", "preview-accented", "pasted", "back")


def overlay_pixels(imgs) -> tuple[list, list]:
    """The window's pixels that the game-over picture and the restart button
    cover opaquely, and those they cover in part."""
    solid, through = [], []
    for name, (left, top) in (("over.png", screens.OVER_AT), ("restart.png", screens.RESTART_AT)):
        pic = Image.open(imgs / name).convert("RGBA")
        alpha = pic.getchannel("A").load()
        for y in range(pic.height):
            for x in range(pic.width):
                if alpha[x, y] == 255:
                    solid.append((left + x, top + y))
                elif alpha[x, y]:
                    through.append((left + x, top + y))
    # Where the button lies over the picture, the button is what shows.
    solid_set = set(solid)
    return solid, [p for p in through if p not in solid_set]


@pytest.fixture(scope="module")
def linux_seen(module_games, linux_build, pics, wine_session):
    if linux_build is None:
        pytest.skip("no Linux build given (--linux-build-dir)")
    g = module_games.linux(linux_build, kind="linux")
    clipboard = session.Clipboard(wine_session)
    try:
        return lane(g, pics, clipboard)
    finally:
        clipboard.clear()


def test_screens_match_the_linux_game(linux_seen, test_out_dir, package):
    if "windows" not in SEEN:
        pytest.skip("the lane under Wine did not get through")
    win = SEEN["windows"]
    report = []
    test_out_dir.mkdir(parents=True, exist_ok=True)

    # Both games' pictures of every moment are kept beside the comparison.
    for kind, seen in (("windows", win), ("linux", linux_seen)):
        for moment in WHOLE + ("game-over",):
            seen[moment].save(test_out_dir / f"{moment}-{kind}.png")
        seen["play"][0].save(test_out_dir / f"play-{kind}.png")

    for moment in WHOLE:
        n, bbox = differing(win[moment], linux_seen[moment])
        report.append((moment, "whole window", n, bbox))

    # Play moves on its own: its still parts are compared (the label at the top
    # left, the runner on the ground), and the score when both show the same.
    w0, l0 = win["play"][0], linux_seen["play"][0]
    for what, box in (("play: 'Press B to return'", screens.BACK_LABEL),
                      ("play: the runner", (screens.RUNNER_X, GROUND_TOP, screens.RUNNER_X + SIZE[0],
                                            screens.RUNNER_ROW))):
        n, bbox = differing(w0, l0, box)
        report.append((what, str(box), n, bbox))
    linux_scores = {img.crop(screens.SCORE_LABEL).tobytes() for img in linux_seen["play"]}
    win_scores = [img.crop(screens.SCORE_LABEL) for img in win["play"]]
    same = sum(1 for s in win_scores if s.tobytes() in linux_scores)
    report.append(("play: the score label", f"{same} of {len(win_scores)} seen as on Linux", 0 if same else 1, None))

    # The game-over overlay, drawn again and again over the last frame: its
    # opaque pixels must be the same; where it lets the frame through, the
    # frame under it (the obstacle's and the scenery's places at contact) differs
    # between two runs, so those are counted but not held against it.
    solid, through = overlay_pixels(package / "imgs")
    w_over, l_over = win["game-over"], linux_seen["game-over"]
    n = sum(1 for p in solid if w_over.getpixel(p) != l_over.getpixel(p))
    report.append(("game over: the overlay's opaque pixels", f"{len(solid)} pixels", n, None))
    n_through = sum(1 for p in through if w_over.getpixel(p) != l_over.getpixel(p))
    notes = [f"game over: of the overlay's {len(through)} see-through pixels, {n_through} differ "
             "(the frames under it differ)"]

    lines = [f"{moment:42} {where:34} {n:7} differing pixels {bbox or ''}" for moment, where, n, bbox in report]
    lines += notes
    (test_out_dir / "comparison.txt").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))
    assert all(n == 0 for _, _, n, _ in report), "the Windows game's screens differ from the Linux game's:\n" + \
        "\n".join(lines) + f"\n(pictures of both in {test_out_dir})"
