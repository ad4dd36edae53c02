#!/usr/bin/python3
"""Compose mock Leapwick screens from imgs/*.png to eyeball the art.

Not used by the game. Writes to /tmp (or the folder given as argument):
  leapwick-play.png    a frame of play, ground/sky scrolled by SCROLL px,
                       then the game-over banner and restart button pasted
                       PASSES times, as the game does while it waits
  leapwick-play-1.png  the same after the first pass only
  leapwick-setup.png   the setup screen
Also checks the few hard numbers the game relies on.
"""
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
IMGS = os.path.join(HERE, "..", "imgs")
OUT = sys.argv[1] if len(sys.argv) > 1 else "/tmp"
PASSES = 10
SCROLL = 337  # how far the layers have scrolled left in the mock frame


def load(name, factor=1.0):
    im = Image.open(os.path.join(IMGS, name)).convert("RGBA")
    if factor != 1.0:
        size = (int(im.width * factor + 0.5), int(im.height * factor + 0.5))
        im = im.resize(size, Image.BILINEAR)
    return im


def tiled(screen, layer, y, scroll):
    x = -(scroll % layer.width)
    screen.alpha_composite(layer, (x, y))
    screen.alpha_composite(layer, (x + layer.width, y))


def play_frame(passes):
    screen = Image.new("RGBA", (900, 600), (255, 255, 255, 255))
    ground = load("ground.png", 0.7)
    sky = load("sky.png", 0.7)
    cactus = load("cactus.png", 0.9)
    tiled(screen, ground, 550, SCROLL)
    tiled(screen, sky, 200, SCROLL // 4)
    screen.alpha_composite(cactus, (700, 580 - cactus.height))
    draw = ImageDraw.Draw(screen)
    draw.rectangle((50, 510, 50 + 60 - 1, 510 + 80 - 1), fill=(70, 110, 200))
    draw.text((20, 15), "Score: 1234", fill=(0, 0, 0))
    draw.text((760, 15), "Best: 5678", fill=(0, 0, 0))
    over = load("over.png")
    restart = load("restart.png")
    for _ in range(passes):
        screen.alpha_composite(over, (150, 200))
        screen.alpha_composite(restart, (400, 300))
    return screen


def setup_screen():
    screen = Image.new("RGBA", (900, 600), (220, 220, 220, 255))
    screen.alpha_composite(load("logo.png", 0.7), (300, 50))
    screen.alpha_composite(load("nopng.png").resize((200, 200), Image.BILINEAR), (50, 100))
    screen.alpha_composite(load("newimg.png", 0.4), (55, 310))
    draw = ImageDraw.Draw(screen)
    draw.line((0, 400, 900, 400), fill=(200, 60, 60))
    draw.text((55, 405), "(game text begins at y 400)", fill=(200, 60, 60))
    return screen


def check():
    problems = []
    for name in ("ground.png", "sky.png"):
        w = load(name, 0.7).width
        if w < 910:
            problems.append(f"{name}: scaled width {w} < 910")
        # the last and first columns meet when tiled: the step between them
        # must look like any other step between neighbouring columns there
        im = load(name)
        w = im.width
        for y in range(im.height):
            col = [im.getpixel((x % w, y)) for x in (w - 2, w - 1, 0, 1)]
            step = [max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(col, col[1:])]
            if step[1] > max(step[0], step[2]) + 16:
                problems.append(f"{name}: seam step {step[1]} at row {y}")
                break
    for name in ("over.png", "restart.png"):
        alphas = set(load(name).getchannel("A").getdata())
        if 0 not in alphas:
            problems.append(f"{name}: no fully transparent pixels")
        if not any(0 < a < 255 for a in alphas):
            problems.append(f"{name}: no partly transparent pixels")
    cactus = load("cactus.png")
    if cactus.getbbox()[3] != cactus.height:
        problems.append("cactus.png: empty rows under the plant")
    limits = {"logo.png": (0.7, 600, 340), "newimg.png": (0.4, 195, 80), "over.png": (1.0, 600, 200)}
    for name, (factor, max_w, max_h) in limits.items():
        im = load(name, factor)
        if im.width > max_w or im.height > max_h:
            problems.append(f"{name}: scaled {im.size} exceeds {max_w}x{max_h}")
    return problems


if __name__ == "__main__":
    play_frame(PASSES).save(os.path.join(OUT, "leapwick-play.png"))
    play_frame(1).save(os.path.join(OUT, "leapwick-play-1.png"))
    setup_screen().save(os.path.join(OUT, "leapwick-setup.png"))
    for line in check():
        print("PROBLEM:", line)
    for name in sorted(os.listdir(IMGS)):
        if name.endswith(".png"):
            im = Image.open(os.path.join(IMGS, name))
            print(f"{name:12s} {im.width}x{im.height} {im.mode}")
