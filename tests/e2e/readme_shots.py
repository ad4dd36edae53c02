"""The three pictures of the game shown in the README: the setup screen with a
preview, play, and game over, taken from the real game."""
from __future__ import annotations

from pathlib import Path

import screens

NAMES = ("screenshot-setup.png", "screenshot-play.png", "screenshot-gameover.png")


def capture(game, picture: Path, dest: Path) -> list[Path]:
    dest.mkdir(parents=True, exist_ok=True)
    paths = [dest / n for n in NAMES]

    game.pick(picture)

    def picked(img):
        d = screens.mean_difference(screens.preview(img), game.art.placeholder_ref)
        return None if d > 20 else "the preview is still the placeholder"
    game.wait_setup("the preview of the picked picture", picked)
    game.activate_box()
    game.type("1.25")
    game.move(880, 590)
    game.wait_for("the typed factor", lambda i: None if screens.entry_text_right(i) else "no text")
    game.settle(lambda img: img).save(paths[0])

    game.key("Return")
    game.wait_for("play", screens.play_problem)

    def obstacle_midway(img):
        left = screens.obstacle_left(img, (-1, -1, -1), from_x=200)
        return None if left is not None and left < 560 else f"obstacle at {left}"
    img = game.wait_for("the obstacle halfway across", obstacle_midway)
    img.save(paths[1])

    game.wait_game_over()
    # The overlay's soft edges settle as it is drawn again and again.
    game.wait_for("the overlay thickened", lambda img: screens.overlay_thickened_problem(img, game.art)).save(paths[2])
    return paths
