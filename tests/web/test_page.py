"""The page in a real browser, played end to end as a player would, and its
screens compared pixel for pixel with the Linux game's at the same moments.

The lane: the setup screen on load; the browser's file chooser cancelled, then
a plain pick and one whose name holds accents and an emoji; a factor typed
that the game refuses (the error screen, held 3 s); a real Ctrl+V paste of
"0.5" and Return; play with the runner at its size, game over, restart, B;
a factor typed and Return; Space and W held (the jump's peak). The Linux
build plays the same lane on a private Xvfb for the comparison. Further
tests: the page itself, a drop on the canvas, hostile files and a 24 MP photo."""
from __future__ import annotations

import struct
import time
import zlib
from pathlib import Path

import pytest
from PIL import Image, ImageChops

import pictures
import scenarios
import screens
import session
from pictures import CYAN, MAGENTA, ORANGE

PASTED = "0.5"
PASTED_SIZE = (20, 30)                # the 40 x 60 picture at 0.5
TYPED = "1.5"
TYPED_SIZE = (60, 90)
PEAK = 378
ACCENTED = "Läufer été 🏃.png"

# What each kind of game saw at each moment (filled by the lane, read by the comparison).
SEEN: dict[str, dict] = {}


@pytest.fixture(scope="session")
def pics(scratch):
    made = pictures.make(scratch / "pictures")
    accented = scratch / "pictures" / ACCENTED
    pictures.solid(CYAN).save(accented)
    dropped = scratch / "pictures" / "dropped runner.png"
    pictures.solid(ORANGE).save(dropped)
    return made, accented, dropped


def first_setup_screen(g):
    """The setup screen after start, once its box has its full width (the very
    first drawing outlines the box before its text sets the width; the next
    event's drawing, a nudge of the mouse, shows it whole)."""
    return g.wait_setup("the setup screen after start",
                        lambda img: screens.layout_problem(img, g.art) or screens.preview_problem(img, g.art, None)
                        or (None if screens.box_right_edge(img) >= 600 else "the box is not yet at its full width"))


def refused_factor(g):
    """Return on a refused factor: the error screen's screenshot, and how long
    it lasted as the screenshots saw it (from the Return, which comes before
    the hold, and from the screenshot that saw it, which comes after the hold
    began); test_pacing.py times the hold itself by the page's clock."""
    g.activate_box()
    g.type("x1")
    returned = time.monotonic()
    g.key("Return")
    img = g.wait_for("the error screen", screens.error_problem)
    shown = time.monotonic()
    g.wait_setup("the setup screen after the error pause", timeout=10)
    back = time.monotonic()
    return img, (back - returned, back - shown)


def error_held_problem(g, held) -> None:
    since_return, since_seen = held
    g.ensure(since_return >= 3.0 and since_seen <= 3.0 + 2.0 * session.time_scale,
             f"the error screen: the setup screen back {since_return:.2f} s after the Return and "
             f"{since_seen:.2f} s after the error screen was seen, not 3 s")


def lane(g, runner: Path, accented: Path, paste) -> dict:
    """Plays the lane on a game (the page or the Linux build); gives the screenshots of its moments."""
    seen: dict = {}
    seen["setup"] = first_setup_screen(g)

    # The chooser, cancelled: the prompt screen behind it, then the setup screen as before.
    dlg = g.open_picker()
    seen["prompt"] = g.wait_for("the prompt screen behind the open chooser",
                                lambda img: screens.prompt_problem(img, g.art))
    # A system's chooser takes the keyboard from the page while it is open.
    getattr(g, "lose_keyboard", lambda: None)()
    g.cancel_dialog(dlg)
    g.wait_setup("the setup screen after the cancelled chooser", lambda img: screens.preview_problem(img, g.art, None))
    seen["after-cancel-focus"] = getattr(g, "keyboard_on_canvas", lambda: True)()

    for name, path, colour in (("plain", runner, MAGENTA), ("accented", accented, CYAN)):
        g.pick(path)
        seen[f"preview-{name}"] = g.wait_setup(f"the preview of the {name} pick",
                                               lambda img, c=colour: screens.preview_problem(img, g.art, c))

    # A factor the game refuses: the error screen, for 3 seconds.
    seen["error"], seen["error-held"] = refused_factor(g)

    # The paste replaces what was typed.
    g.activate_box()
    g.type("2")
    typed = screens.box_interior(g.settle(screens.box_interior))
    paste(PASTED)
    g.wait_for(f"the box showing the pasted {PASTED!r}",
               lambda img: None if screens.box_interior(img) != typed
               and screens.entry_text_right(img) > 0 else "the box still shows the typed text")
    seen["pasted"] = g.settle(screens.box_interior)

    g.key("Return")
    seen["play"] = [g.wait_play(CYAN, PASTED_SIZE, f"play at the pasted factor {PASTED}")]
    seen["game-over"], seen["back"] = scenarios.game_over_restart_and_back(g, CYAN, PASTED_SIZE)

    g.enter_factor(TYPED)
    seen["typed-play"] = g.wait_play(CYAN, TYPED_SIZE, f"play at the typed factor {TYPED}")
    return seen


def test_lane_in_the_browser(page, pics, kind):
    made, accented, _ = pics
    begun = time.monotonic()
    seen = lane(page, made.runner, accented, page.paste)
    assert seen["after-cancel-focus"], "the keyboard did not go back to the canvas after the chooser closed"
    held = seen["error-held"]
    error_held_problem(page, held)
    SEEN[kind] = seen
    for moment, img in seen.items():
        if hasattr(img, "save"):
            page.save(moment, img)
    print(f"{kind}: the lane took {time.monotonic() - begun:.1f} s; error screen seen for {held[1]:.2f} s")


def test_page_title_icon_focus_and_nothing_else(page, url):
    facts = page.eval("""(() => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        const icon = document.querySelector('link[rel=icon]');
        // The page's own controls (full screen; back and the touch keyboard's input on a touch screen) aside.
        const own = ['controls', 'fullscreen', 'back', 'keys', 'safe'];
        const others = [...document.body.querySelectorAll('*')].filter(e => e !== c && e.tagName !== 'SCRIPT'
            && !own.includes(e.id) && !e.closest('#controls'));
        return { title: document.title, focused: document.activeElement === c, icon: icon && icon.href,
                 centre: [r.x + r.width / 2, r.y + r.height / 2], size: [c.width, c.height, r.width, r.height],
                 viewport: [innerWidth / 2, innerHeight / 2], others: others.map(e => e.tagName),
                 animations: document.getAnimations().length };
    })()""")
    assert facts["title"] == "Leapwick.game"
    assert facts["focused"], "the canvas does not have the keyboard when the page opens"
    assert facts["size"] == [900, 600, 900, 600]
    assert all(abs(a - b) <= 1 for a, b in zip(facts["centre"], facts["viewport"])), facts
    assert facts["others"] == [] and facts["animations"] == 0, facts
    icon = page.eval(f"fetch({facts['icon']!r}).then(r => r.status + ' ' + r.headers.get('content-type'))")
    assert icon == "200 image/png", icon


@pytest.mark.parametrize("key", ["space", "w"])
def test_held_jump_key_peaks_378_pixels_up(page, pics, key, kind):
    """Every frame the game puts on the canvas has its runner column read in
    the page, so the frame at the peak is never missed (a frame made up for
    runs without an animation frame of its own)."""
    made, _, _ = pics
    page.pick(made.runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))
    page.enter_factor(TYPED)
    page.wait_play(MAGENTA, TYPED_SIZE)
    page.eval("""(() => {
        window.leapwickTops = [];
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function (image, ...a) {
            const d = image.data, w = image.width;
            let top = null;
            for (let y = 0; y < 590; y++) {
                const i = 4 * (y * w + 50);
                if (d[i] === 255 && d[i + 1] === 0 && d[i + 2] === 255) { top = y; break; }
            }
            if (window.leapwickTops.length < 5000) window.leapwickTops.push(top);
            return put.call(this, image, ...a);
        };
    })()""")
    ground = screens.RUNNER_ROW - TYPED_SIZE[1]

    def airborne(img):
        box = screens.runner_box(img, MAGENTA)
        return None if box and box[1] < ground - 40 else f"runner at {box}"
    page.hold_key_until(key, f"the runner rising while {key} is held", airborne)
    page.wait_for("the runner landing", lambda img: None if (screens.runner_box(img, MAGENTA) or (0, 0))[1] == ground
                  or screens.game_over_problem(img, page.art) is None else "still in the air", timeout=10)
    tops = [t for t in page.eval("window.leapwickTops") if t is not None]
    assert tops and ground - min(tops) == PEAK, f"the jump peaked {ground - min(tops)} px up, not {PEAK}"


def test_a_file_dropped_on_the_canvas_is_a_pick(page, pics, kind):
    _, _, dropped = pics
    page.wait_setup("the setup screen before the drop")
    page.drop(dropped)
    page.wait_setup("the preview of the dropped picture", lambda img: screens.preview_problem(img, page.art, ORANGE))
    page.enter_factor("1")
    page.wait_play(ORANGE, (40, 60), "play with the dropped runner")


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def palette_bomb(side: int) -> bytes:
    """A 1-bit palette picture, side x side, of one colour: a few KB that claim gigapixels."""
    row = b"\x00" * (1 + (side + 7) // 8)
    z = zlib.compressobj(9)
    idat = b"".join(z.compress(row) for _ in range(side)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 0))
            + png_chunk(b"PLTE", bytes([255, 0, 255])) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


@pytest.mark.parametrize("name,content", [
    ("t.png", lambda made: b"this is text, not a picture\n"),
    ("truncated.png", lambda made: made.truncated.read_bytes()),
    ("palette bomb.png", lambda made: palette_bomb(40000)),
], ids=["text", "truncated", "palette-bomb"])
def test_a_file_that_is_no_picture_gives_the_placeholder(page, pics, scratch, name, content, kind):
    made, _, _ = pics
    path = scratch / "hostile" / name
    path.parent.mkdir(exist_ok=True)
    path.write_bytes(content(made))
    page.pick(made.runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))
    page.pick(path)
    page.wait_setup(f"the placeholder after picking {name}", lambda img: screens.preview_problem(img, page.art, None))
    assert page.running(), "the page's program stopped"
    # Still playing: a good pick afterwards works.
    page.pick(made.runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))


def test_a_24_megapixel_photo_previews_and_plays(page, scratch, test_out_dir, kind):
    path = scratch / "photo-24mp.png"
    if not path.exists():
        # 6000 x 4000: gradients with grain, as large a file as a camera's photo.
        size = (6000, 4000)
        gx = Image.linear_gradient("L").resize(size)
        grain = Image.effect_noise(size, 24)
        bands = (ImageChops.add(gx, grain, 1, -128), ImageChops.add(gx.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                 grain, 1, -128), Image.effect_noise(size, 40))
        Image.merge("RGB", bands).save(path, compress_level=1)
    js_heap = "performance.memory ? performance.memory.usedJSHeapSize : 0"
    page.wait_setup("the setup screen before the pick")   # the program's memory is there
    before, js_before = page.eval("HEAP8.length"), page.eval(js_heap)
    page.pick(path)

    def previewed(img):
        return screens.setup_problem(img, page.art) or (
            None if screens.mean_difference(screens.preview(img), page.art.placeholder_ref) > 12
            else "the preview is still the placeholder")
    page.wait_setup("the photo's preview", previewed, timeout=60)
    after, js_after = page.eval("HEAP8.length"), page.eval(js_heap)
    page.enter_factor("0.01")
    page.wait_for("play with the photo as the runner", screens.play_problem, timeout=30)
    assert page.running()
    size = path.stat().st_size
    note = (f"24 MP photo ({size / 1e6:.1f} MB file): the program's memory (WebAssembly, never given back, so "
            f"its peak) went from {before / 1e6:.1f} MB to {after / 1e6:.1f} MB with the preview; the page's "
            f"JavaScript heap (the pieces of the file read, until collected) from {js_before / 1e6:.1f} MB to "
            f"{js_after / 1e6:.1f} MB\n")
    (test_out_dir.parent / "memory.txt").write_text(note)
    print(note)


def test_without_a_pick_in_any_browser(page, kind):
    """What needs no pick, in every browser: the setup screen on load, a
    refused factor and the error screen held 3 s, a real Ctrl+V paste."""
    seen = {"setup": first_setup_screen(page)}
    seen["error"], held = refused_factor(page)
    error_held_problem(page, held)
    page.activate_box()
    page.paste(PASTED)
    page.wait_for(f"the box showing the pasted {PASTED!r}", lambda img: None if screens.entry_text_right(img) > 0
                  else "nothing in the box")
    SEEN.setdefault(f"{kind}-no-pick", seen)


# --- the comparison with the Linux game ----------------------------------------------------

def differing(a: Image.Image, b: Image.Image, box=None) -> tuple[int, int, tuple | None]:
    """How many pixels differ, by how much at most (in any channel), and where."""
    if box:
        a, b = a.crop(box), b.crop(box)
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
    most = max(hi for _, hi in diff.getextrema())
    mask = diff.convert("L").point(lambda v: 255 if v else 0)
    n = sum(1 for px in diff.getdata() if px != (0, 0, 0)) if most else 0
    return n, most, mask.getbbox()


# FreeType built for WebAssembly (32-bit long) and for x86-64 rounds the
# coverage of a few anti-aliased text edge pixels one level apart; the page's
# screens may differ from the desktop's there and nowhere else (docs/web.md).
TEXT_EDGE_PIXELS = 40


WHOLE = ("setup", "prompt", "preview-plain", "preview-accented", "error", "pasted", "back")


@pytest.fixture(scope="module")
def linux_seen(request, linux_build, xsession, pics, scratch, out_root):
    import player
    made, accented, _ = pics
    work = player.game_folder(linux_build / "imgs", scratch / "linux-cwd")
    g = player.Game(xsession, [linux_build / "leapwick"], work, out_root / "linux-game")
    request.addfinalizer(g.stop)
    g.start()
    clipboard = session.Clipboard(xsession)

    def paste(text):
        clipboard.set(text.encode())
        g.key("ctrl+v")
    # xdotool cannot type the emoji into GTK's dialog; the screens do not show
    # the name, so the Linux game picks the same picture under a plain one.
    plain_cyan = scratch / "pictures" / "cyan runner.png"
    pictures.solid(CYAN).save(plain_cyan)
    try:
        return lane(g, made.runner, plain_cyan, paste)
    finally:
        clipboard.clear()


def test_screens_match_the_linux_game(linux_seen, kind, test_out_dir):
    full = kind in SEEN
    web = SEEN.get(kind) or SEEN.get(f"{kind}-no-pick")
    if not web:
        pytest.skip(f"the lane in {kind} did not get through")
    test_out_dir.mkdir(parents=True, exist_ok=True)
    report = []
    # Without a pick, only the setup screen on load is the same moment as the Linux lane's.
    for moment in WHOLE if full else ("setup",):
        web[moment].save(test_out_dir / f"{moment}-{kind}.png")
        linux_seen[moment].save(test_out_dir / f"{moment}-linux.png")
        n, most, bbox = differing(web[moment], linux_seen[moment])
        report.append((moment, "whole canvas", n, most, bbox, n <= TEXT_EDGE_PIXELS and most <= 1))
    ground = screens.RUNNER_ROW
    for name, size in (("play", PASTED_SIZE), ("typed-play", TYPED_SIZE)) if full else ():
        w = web[name][0] if isinstance(web[name], list) else web[name]
        lx = linux_seen[name][0] if isinstance(linux_seen[name], list) else linux_seen[name]
        for what, box in (("'Press B to return'", screens.BACK_LABEL),
                          ("the runner", (screens.RUNNER_X, ground - size[1], screens.RUNNER_X + size[0], ground))):
            n, most, bbox = differing(w, lx, box)
            report.append((f"{name}: {what}", str(box), n, most, bbox, n == 0))
    # The overlay's opaque parts (the frame under its see-through parts differs between runs).
    art = Path(__file__).resolve().parents[2] / "imgs" if full else None
    n = 0
    total = 0
    for name, (left, top) in (("over.png", screens.OVER_AT), ("restart.png", screens.RESTART_AT)) if full else ():
        pic = Image.open(art / name).convert("RGBA")
        alpha = pic.getchannel("A").load()
        for y in range(pic.height):
            for x in range(pic.width):
                if alpha[x, y] == 255:
                    total += 1
                    n += web["game-over"].getpixel((left + x, top + y)) != linux_seen["game-over"].getpixel(
                        (left + x, top + y))
    if full:
        report.append(("game over: the overlay's opaque pixels", f"{total} pixels", n, None, None, n == 0))
    lines = [f"{moment:42} {where:34} {n:6} differing pixels" + (f", by at most {most}" if n else "")
             + (f" {bbox}" if bbox else "") + ("" if ok else "  <-- too many") for moment, where, n, most, bbox, ok in report]
    (test_out_dir / "comparison.txt").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))
    assert all(r[-1] for r in report), f"the page's screens in {kind} differ from the Linux game's:\n" + \
        "\n".join(lines) + f"\n(pictures of both in {test_out_dir})"
