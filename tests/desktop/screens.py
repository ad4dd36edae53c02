"""What the game draws where, and checks that read it back from a screenshot.

Each check takes an RGB screenshot of the 900 x 600 window and returns None
when the screen is as expected, or a short text saying what is wrong (used in
failure messages). The asset pictures are read at run time from the build's
imgs/ folder, so the checks follow the art as it changes.
"""
from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from PIL import Image, ImageChops

WINDOW = (900, 600)

GREY = (220, 220, 220)
WHITE = (255, 255, 255)
LABEL = (100, 100, 100)
HINT = (200, 200, 200)
ACTIVE = (141, 182, 205)
PASSIVE = (38, 38, 38)
ERROR_OUTLINE = (100, 0, 0)
ERROR_TEXT = (175, 0, 0)

PREVIEW = (50, 100, 250, 300)          # left, top, right, bottom (exclusive)
BOX_LEFT, BOX_TOP, BOX_H = 220, 450, 70
BOX_CLICK = (300, 485)
BUTTON_AT, BUTTON_SCALE = (55, 310), 0.4
LOGO_AT, LOGO_SCALE = (300, 50), 0.7
OVER_AT = (150, 200)
RESTART_AT = (400, 300)
RUNNER_X, RUNNER_ROW = 50, 590         # left edge; the bottom edge sits on this row
GROUND_Y = 550
CACTUS_SCALE, CACTUS_FOOT = 0.9, 580

# Points of the setup screen that nothing but the fill covers.
SETUP_FILL_PROBES = [(10, 300), (890, 300), (280, 320), (890, 590), (10, 590), (600, 260), (260, 200)]
# Points of a play frame above the ground and below the sky band and the labels:
# only the runner (x 50..) and the obstacle (below row 480) ever pass there.
PLAY_WHITE_PROBES = [(450, 120), (880, 150), (300, 440), (700, 440), (880, 440), (200, 60)]

# Regions (left, top, right, bottom) of the labels.
IMAGE_LABEL = (100, 65, 200, 100)
SCALE_LABEL = (20, 400, 900, 446)
ENTER_LABEL = (345, 528, 600, 556)
PROMPT_LABEL = (75, 400, 900, 462)
SCORE_LABEL = (750, 10, 900, 42)
BACK_LABEL = (10, 10, 200, 30)
# The three red lines of the error screen, each in a part no other line reaches.
ERROR_LINES = {
    "Error, check that:": (340, 522, 600, 540),
    "- You have written a number with dots for commas": (195, 547, 299, 563),
    "- You have selected a .png file": (300, 572, 640, 585),
}


def scaled_size(size: tuple[int, int], factor: float) -> tuple[int, int]:
    return round(size[0] * factor), round(size[1] * factor)


def over_grey(picture: Image.Image, size: tuple[int, int]) -> Image.Image:
    """The picture as the setup screen shows it: scaled, laid over the fill."""
    rgba = picture.convert("RGBA").resize(size, Image.BOX if size[0] < picture.width else Image.BILINEAR)
    ground = Image.new("RGBA", size, GREY + (255,))
    return Image.alpha_composite(ground, rgba).convert("RGB")


def alpha_samples(picture: Image.Image, alphas: range, step: int = 3, skip=None) -> list[tuple[int, int, tuple]]:
    """Pixels of a picture whose alpha is in alphas, as (x, y, rgb)."""
    rgba = picture.convert("RGBA")
    px = rgba.load()
    out = []
    for y in range(0, rgba.height, step):
        for x in range(0, rgba.width, step):
            r, g, b, a = px[x, y]
            if a in alphas and not (skip and skip(x, y)):
                out.append((x, y, (r, g, b)))
    return out


OPAQUE = range(200, 256)    # show as they are after one drawing, or nearly
SEE_THROUGH = range(64, 200)  # show as they are only once drawn again and again


@dataclass
class Art:
    button_size: tuple[int, int]
    button_centre: tuple[int, int]
    button_ref: Image.Image
    logo_ref: Image.Image
    placeholder_ref: Image.Image
    over_size: tuple[int, int]
    over_samples: list
    over_see_through: list
    restart_size: tuple[int, int]
    restart_centre: tuple[int, int]
    restart_samples: list
    cactus_size: tuple[int, int]

    @classmethod
    def load(cls, imgs: Path) -> "Art":
        newimg = Image.open(imgs / "newimg.png")
        button = scaled_size(newimg.size, BUTTON_SCALE)
        logo = Image.open(imgs / "logo.png")
        over = Image.open(imgs / "over.png")
        restart = Image.open(imgs / "restart.png")
        cactus = Image.open(imgs / "cactus.png")
        rx, ry = RESTART_AT[0] - OVER_AT[0], RESTART_AT[1] - OVER_AT[1]
        under_restart = lambda x, y: rx <= x < rx + restart.width and ry <= y < ry + restart.height  # noqa: E731
        return cls(
            button_size=button,
            button_centre=(BUTTON_AT[0] + button[0] // 2, BUTTON_AT[1] + button[1] // 2),
            button_ref=over_grey(newimg, button),
            logo_ref=over_grey(logo, scaled_size(logo.size, LOGO_SCALE)),
            placeholder_ref=over_grey(Image.open(imgs / "nopng.png"), (200, 200)),
            over_size=over.size,
            over_samples=alpha_samples(over, OPAQUE, skip=under_restart),
            over_see_through=alpha_samples(over, SEE_THROUGH, skip=under_restart),
            restart_size=restart.size,
            restart_centre=(RESTART_AT[0] + restart.width // 2, RESTART_AT[1] + restart.height // 2),
            restart_samples=alpha_samples(restart, OPAQUE, step=2),
            cactus_size=scaled_size(cactus.size, CACTUS_SCALE),
        )


# --- pixel helpers --------------------------------------------------------------

def colour_mask(img: Image.Image, colour: tuple) -> Image.Image:
    """An 'L' mask, 255 where the pixel is exactly colour."""
    bands = [band.point(lambda v, c=c: 255 if v == c else 0) for band, c in zip(img.split(), colour)]
    return ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])


def count_colour(img: Image.Image, colour: tuple, region=None) -> int:
    part = img.crop(region) if region else img
    return colour_mask(part, colour).histogram()[255]


def colour_box(img: Image.Image, colour: tuple, region=None) -> Optional[tuple[int, int, int, int]]:
    """Bounding box (left, top, right, bottom exclusive) of the pixels of exactly colour."""
    part = img.crop(region) if region else img
    box = colour_mask(part, colour).getbbox()
    if box and region:
        box = (box[0] + region[0], box[1] + region[1], box[2] + region[0], box[3] + region[1])
    return box


def mean_difference(a: Image.Image, b: Image.Image) -> float:
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).convert("L")
    hist = diff.histogram()
    return sum(i * n for i, n in enumerate(hist)) / max(1, sum(hist))


def off_probes(img: Image.Image, probes, colour) -> list:
    return [(p, img.getpixel(p)) for p in probes if img.getpixel(p) != colour]


def samples_match(img: Image.Image, at: tuple[int, int], samples, tolerance: int = 8) -> float:
    px = img.load()
    good = 0
    for x, y, rgb in samples:
        got = px[at[0] + x, at[1] + y]
        if all(abs(g - e) <= tolerance for g, e in zip(got, rgb)):
            good += 1
    return good / max(1, len(samples))


# --- the setup screen ----------------------------------------------------------

def outline_colour(img: Image.Image) -> Optional[tuple]:
    """The entry box's outline colour if its left and top edges, 2 px wide, are all one colour."""
    px = img.load()
    edge = [px[x, y] for x in (BOX_LEFT, BOX_LEFT + 1) for y in range(BOX_TOP, BOX_TOP + BOX_H)]
    edge += [px[x, y] for x in range(BOX_LEFT, BOX_LEFT + 300) for y in (BOX_TOP, BOX_TOP + 1)]
    colours = set(edge)
    return edge[0] if len(colours) == 1 else None


def box_interior(img: Image.Image) -> Image.Image:
    """Inside the box's outline, as wide as the box is at the least (470 px)."""
    return img.crop((BOX_LEFT + 2, BOX_TOP + 2, BOX_LEFT + 470 - 2, BOX_TOP + BOX_H - 2))


def entry_text_pixels(img: Image.Image) -> int:
    return count_colour(box_interior(img), LABEL)


def hint_pixels(img: Image.Image) -> int:
    """Hint-coloured pixels in the right part of the box, where the hint's "2, 3 etc"
    stands and the short texts typed here never reach (their smoothed edges have
    greys of every shade)."""
    return count_colour(img, HINT, (400, BOX_TOP + 2, BOX_LEFT + 470 - 2, BOX_TOP + BOX_H - 2))


def entry_text_right(img: Image.Image) -> int:
    """Right end of the entry text (0 when there is none)."""
    box = colour_box(box_interior(img), LABEL)
    return box[2] if box else 0


def setup_problem(img: Image.Image, art: Art) -> Optional[str]:
    """The setup screen (any preview, any box state but the error one)."""
    off = off_probes(img, SETUP_FILL_PROBES, GREY)
    if off:
        return f"not the setup fill {GREY} at {off}"
    outline = outline_colour(img)
    if outline not in (ACTIVE, PASSIVE):
        return f"entry box outline is {outline}, neither active {ACTIVE} nor passive {PASSIVE}"
    if count_colour(img, LABEL, ENTER_LABEL) < 50:
        return "no 'Press enter to continue.' label"
    return None


def layout_problem(img: Image.Image, art: Art) -> Optional[str]:
    """The parts of the setup screen that do not depend on the pick or the box."""
    bx, by = BUTTON_AT
    button = img.crop((bx, by, bx + art.button_size[0], by + art.button_size[1]))
    d = mean_difference(button, art.button_ref)
    if d > 12:
        return f"image-choice button at {BUTTON_AT} of {art.button_size} differs from imgs/newimg.png (mean {d:.1f})"
    lx, ly = LOGO_AT
    logo = img.crop((lx, ly, lx + art.logo_ref.width, ly + art.logo_ref.height))
    d = mean_difference(logo, art.logo_ref)
    if d > 12:
        return f"logo at {LOGO_AT} differs from imgs/logo.png at 0.7 (mean {d:.1f})"
    for name, region in (("'Image:'", IMAGE_LABEL), ("'How much would you like...'", SCALE_LABEL)):
        if count_colour(img, LABEL, region) < 50:
            return f"no {name} label in {region}"
    return None


def preview(img: Image.Image) -> Image.Image:
    return img.crop(PREVIEW)


def preview_problem(img: Image.Image, art: Art, colour: Optional[tuple]) -> Optional[str]:
    """colour: the solid colour of the picked picture, or None for the placeholder."""
    p = preview(img)
    if colour is None:
        d = mean_difference(p, art.placeholder_ref)
        return None if d <= 12 else f"preview is not the placeholder imgs/nopng.png (mean difference {d:.1f})"
    n = count_colour(p, colour)
    if n != 200 * 200:
        box = colour_box(img, colour)
        return f"preview is not a 200 x 200 square of {colour} at (50,100): {n} such pixels, spanning {box}"
    return None


def box_active_problem(img: Image.Image) -> Optional[str]:
    outline = outline_colour(img)
    if outline != ACTIVE:
        return f"box outline {outline}, not active {ACTIVE}"
    if hint_pixels(img):
        return "the hint is drawn in an active box"
    return None


def error_problem(img: Image.Image) -> Optional[str]:
    if off_probes(img, SETUP_FILL_PROBES, GREY):
        return "not on the setup fill"
    outline = outline_colour(img)
    if outline != ERROR_OUTLINE:
        return f"box outline {outline}, not the error colour {ERROR_OUTLINE}"
    for line, region in ERROR_LINES.items():
        if count_colour(img, ERROR_TEXT, region) < 20:
            return f"red line {line!r} missing in {region}"
    if count_colour(img, LABEL, ENTER_LABEL):
        return "'Press enter to continue.' is still drawn"
    if hint_pixels(img) < 50:
        return "the hint is not drawn"
    return None


def prompt_problem(img: Image.Image, art: Art) -> Optional[str]:
    """The picker's prompt screen: fill, logo and 'Please select your player IMG'."""
    off = off_probes(img, [(10, 300), (890, 300), (10, 590), (890, 590), (600, 300)], GREY)
    if off:
        return f"not the fill {GREY} at {off}"
    if count_colour(preview(img), GREY) != 200 * 200:
        return "the preview area is not plain fill"
    if outline_colour(img) in (ACTIVE, PASSIVE, ERROR_OUTLINE):
        return "the entry box is drawn"
    if count_colour(img, LABEL, PROMPT_LABEL) < 300:
        return "no 'Please select your player IMG' label"
    lx, ly = LOGO_AT
    d = mean_difference(img.crop((lx, ly, lx + art.logo_ref.width, ly + art.logo_ref.height)), art.logo_ref)
    if d > 12:
        return f"no logo at {LOGO_AT} (mean difference {d:.1f})"
    return None


# --- play -----------------------------------------------------------------------

def play_problem(img: Image.Image) -> Optional[str]:
    off = off_probes(img, PLAY_WHITE_PROBES, WHITE)
    if off:
        return f"not the white play background at {off}"
    if count_colour(img, LABEL, SCORE_LABEL) < 20:
        return "no 'Score: N' label at (750,10)"
    if count_colour(img, LABEL, BACK_LABEL) < 20:
        return "no 'Press B to return' label at (10,10)"
    return None


def runner_box(img: Image.Image, colour: tuple):
    return colour_box(img, colour)


def runner_column(width: int) -> tuple[int, int, int, int]:
    """The part of the window the runner of that width can ever be in (a small grab)."""
    return RUNNER_X, 0, RUNNER_X + width, RUNNER_ROW


def runner_top_in_column(column: Image.Image, colour: tuple) -> Optional[int]:
    """Top row of the runner in a grab of runner_column (None: not there)."""
    box = colour_mask(column, colour).getbbox()
    return box[1] if box else None


def runner_problem(img: Image.Image, colour: tuple, size: tuple[int, int], top: Optional[int] = None) -> Optional[str]:
    """A solid runner of size, left edge at x 50, bottom edge on row 590 (or with its top at top)."""
    w, h = size
    box = runner_box(img, colour)
    want_top = RUNNER_ROW - h if top is None else top
    want = (RUNNER_X, want_top, RUNNER_X + w, want_top + h)
    if box != want:
        return f"runner of {colour} spans {box} (left, top, right, bottom), expected {want}"
    n = count_colour(img, colour, box)
    if n != w * h:
        return f"runner is not solid: {n} of {w * h} pixels"
    return None


def obstacle_left(img: Image.Image, runner_colour: tuple, from_x: int = RUNNER_X + 80) -> Optional[int]:
    """Left edge of whatever stands, not white and not the runner, between the sky
    band and the ground from from_x on: the obstacle. None when none is in sight."""
    band = (from_x, CACTUS_FOOT - 80, WINDOW[0], GROUND_Y - 2)
    part = img.crop(band)
    other = ImageChops.difference(part, Image.new("RGB", part.size, WHITE)).convert("L").point(lambda v: 255 if v else 0)
    other = ImageChops.subtract(other, colour_mask(part, runner_colour))
    box = other.getbbox()
    return box[0] + band[0] if box else None


def game_over_problem(img: Image.Image, art: Art) -> Optional[str]:
    over = samples_match(img, OVER_AT, art.over_samples)
    restart = samples_match(img, RESTART_AT, art.restart_samples)
    if over < 0.97:
        return f"the game-over picture (imgs/over.png) is not at {OVER_AT}: {over:.0%} of its opaque pixels match"
    if restart < 0.97:
        return f"the restart button (imgs/restart.png) is not at {RESTART_AT}: {restart:.0%} of its opaque pixels match"
    return None


def overlay_thickened_problem(img: Image.Image, art: Art) -> Optional[str]:
    """The game-over picture's see-through parts, laid again and again over the
    last frame, come out in the picture's own colours."""
    if not art.over_see_through:
        return "imgs/over.png has no half-transparent pixels, so its thickening cannot be seen"
    share = samples_match(img, OVER_AT, art.over_see_through, tolerance=10)
    if share < 0.95:
        return (f"only {share:.0%} of the game-over picture's half-transparent pixels show its own colour: "
                "it is not being drawn over and over")
    return None


def box_right_edge(img: Image.Image) -> Optional[int]:
    """x of the entry box's right outline edge, following its top edge from x 220."""
    px = img.load()
    colour = px[BOX_LEFT, BOX_TOP]
    x = BOX_LEFT
    while x + 1 < WINDOW[0] and px[x + 1, BOX_TOP] == colour:
        x += 1
    return x


def long_text_right(img: Image.Image) -> int:
    """Right end of the entry text, however far it reaches."""
    box = colour_box(img, LABEL, (BOX_LEFT + 2, BOX_TOP + 2, WINDOW[0], BOX_TOP + BOX_H - 2))
    return box[2] if box else 0


def outside_overlay(img: Image.Image, art: Art) -> Image.Image:
    """The window with the game-over picture and the restart button blanked out."""
    out = img.copy()
    ox, oy = OVER_AT
    out.paste((0, 0, 0), (ox, oy, ox + art.over_size[0], oy + art.over_size[1]))
    rx, ry = RESTART_AT
    out.paste((0, 0, 0), (rx, ry, rx + art.restart_size[0], ry + art.restart_size[1]))
    return out
