"""The committed icons: what render-icons makes from the logo, square and centred."""

import subprocess

import pytest
from PIL import Image, ImageChops

import leapwick_pkg as pkg

ICONS = pkg.SOURCE_DIR / "packaging" / "icons"


@pytest.fixture(scope="module")
def rendered(tmp_path_factory):
    out = tmp_path_factory.mktemp("icons")
    subprocess.run([str(pkg.SOURCE_DIR / "packaging" / "render-icons"), str(out)], check=True, capture_output=True)
    return out


def test_icon_folder_holds_the_installed_sizes():
    assert sorted(p.name for p in ICONS.iterdir()) == sorted(f"{s}.png" for s in pkg.ICON_SIZES)


@pytest.mark.parametrize("size", pkg.ICON_SIZES)
def test_committed_icon_is_what_render_icons_makes(rendered, size):
    # A changed logo (or script) without the icons rendered again fails here.
    with Image.open(ICONS / f"{size}.png") as committed, Image.open(rendered / f"{size}.png") as fresh:
        assert committed.size == fresh.size
        diff = ImageChops.difference(committed.convert("RGBA"), fresh.convert("RGBA"))
        assert max(hi for _, hi in diff.getextrema()) <= 2, "run packaging/render-icons and commit the icons"


@pytest.mark.parametrize("size", pkg.ICON_SIZES)
def test_icon_is_the_flame_centred_on_a_clear_square(size):
    with Image.open(ICONS / f"{size}.png") as im:
        assert im.size == (size, size) and im.mode == "RGBA"
        left, top, right, bottom = im.getchannel("A").getbbox()
        # Clear all round, filling most of the height, centred to a pixel or two.
        assert left > 0 and top > 0 and right < size and bottom < size
        assert bottom - top >= 0.85 * size
        assert abs((left + right) - size) <= 2 + size // 64 and abs((top + bottom) - size) <= 2 + size // 64
        # The flame's orange is there (not just an outline or a blank square).
        orange = sum(1 for r, g, b, a in im.getdata() if a > 200 and r > 220 and 100 < g < 170 and b < 100)
        assert orange > size * size // 20
