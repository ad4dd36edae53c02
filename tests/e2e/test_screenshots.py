"""The README's pictures come from the real game; each run takes them again."""
from PIL import Image

import readme_shots
import screens


def test_readme_screenshots(game, pics, test_out_dir):
    setup, play, over = readme_shots.capture(game, pics.mascot, test_out_dir)
    for path in (setup, play, over):
        assert Image.open(path).size == screens.WINDOW, path
    setup_img, play_img, over_img = (Image.open(p).convert("RGB") for p in (setup, play, over))
    assert screens.setup_problem(setup_img, game.art) is None, setup
    assert screens.play_problem(play_img) is None, play
    assert screens.game_over_problem(over_img, game.art) is None, over
