"""Runner pictures and spoilt files that the suite makes for itself."""
from __future__ import annotations

import io
import random
from dataclasses import dataclass
from pathlib import Path

from PIL import Image, ImageDraw

MAGENTA = (255, 0, 255)
CYAN = (0, 255, 255)
ORANGE = (255, 128, 0)
RUNNER_SIZE = (40, 60)


@dataclass
class Pictures:
    runner: Path            # solid magenta, 40 x 60
    in_png_folder: Path     # solid cyan, no extension, in a folder named "pics.png"
    capital_ext: Path       # solid orange "RUNNER.PNG": ".png" only in capitals
    text_as_png: Path       # "x.png" holding text
    truncated: Path         # a PNG cut short in its image data
    mascot: Path            # a drawn runner for the README pictures


def solid(colour, size=RUNNER_SIZE) -> Image.Image:
    return Image.new("RGBA", size, colour + (255,))


def mascot() -> Image.Image:
    """A small round character with legs, for screenshots people look at
    (drawn four times larger, then reduced, for smooth edges)."""
    k = 4
    img = Image.new("RGBA", (72 * k, 96 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    def box(*xy):
        return [v * k for v in xy]
    d.rounded_rectangle(box(22, 70, 32, 95), radius=3 * k, fill=(60, 60, 90, 255))
    d.rounded_rectangle(box(40, 70, 50, 95), radius=3 * k, fill=(60, 60, 90, 255))
    d.polygon(box(28, 12, 36, 0, 44, 12), fill=(255, 200, 60, 255))
    d.ellipse(box(5, 8, 67, 80), fill=(250, 140, 40, 255), outline=(170, 75, 20, 255), width=3 * k)
    for x in (22, 40):
        d.ellipse(box(x, 28, x + 12, 42), fill=(255, 255, 255, 255))
        d.ellipse(box(x + 5, 32, x + 11, 40), fill=(30, 30, 30, 255))
    d.arc(box(24, 42, 48, 62), 20, 160, fill=(120, 40, 10, 255), width=3 * k)
    return img.resize((72, 96), Image.LANCZOS)


def make(root: Path) -> Pictures:
    root.mkdir(parents=True, exist_ok=True)

    runner = root / "runner.png"
    solid(MAGENTA).save(runner)

    folder = root / "pics.png"
    folder.mkdir()
    in_png_folder = folder / "runner"
    solid(CYAN).save(in_png_folder, format="PNG")

    caps = root / "caps"
    caps.mkdir()
    capital_ext = caps / "RUNNER.PNG"
    solid(ORANGE).save(capital_ext)

    text_as_png = root / "x.png"
    text_as_png.write_text("this is not a picture\n")

    rng = random.Random(7)
    noisy = Image.new("RGB", RUNNER_SIZE)
    noisy.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                   for _ in range(RUNNER_SIZE[0] * RUNNER_SIZE[1])])
    buf = io.BytesIO()
    noisy.save(buf, format="PNG")
    data = buf.getvalue()
    truncated = root / "truncated.png"
    truncated.write_bytes(data[: len(data) // 2])

    mascot_path = root / "mascot.png"
    mascot().save(mascot_path)

    return Pictures(runner, in_png_folder, capital_ext, text_as_png, truncated, mascot_path)
