#include <gtest/gtest.h>

#include "media/text.h"
#include "support/fake_platform.h"

using media::Colour;

namespace {

TEST(SetText, RendersAtThePointInTheColourOnTransparency) {
  const media::Label l = media::set_text("Score: 0", 750, 10, 25, Colour{100, 100, 100});
  ASSERT_TRUE(l.img);
  EXPECT_EQ(l.rect.x, 750);
  EXPECT_EQ(l.rect.y, 10);
  EXPECT_EQ(l.rect.w, l.img->width());
  media::SurfacePtr win = testing_support::window_surface();
  media::fill(win.get(), Colour{255, 255, 255});
  media::draw_label(win.get(), l);
  int label_pixels = 0, other = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 900; ++x) {
      const Colour c = media::pixel_at(win.get(), x, y);
      if (c == Colour{255, 255, 255}) continue;
      if (x >= 750 && y >= 10 && x < 750 + l.rect.w && y < 10 + l.rect.h) {
        ++label_pixels;
        EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r >= 95) << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
      } else {
        ++other;
      }
    }
  EXPECT_GT(label_pixels, 50);
  EXPECT_EQ(other, 0);
}

TEST(SetText, ReusesALabelWhileTextSizeAndColourStay) {
  const long before = media::labels_rendered();
  (void)media::set_text("Press B to return", 10, 10, 15, Colour{100, 100, 100});
  (void)media::set_text("Press B to return", 99, 99, 15, Colour{100, 100, 100});
  EXPECT_EQ(media::labels_rendered(), before + 1);
  (void)media::set_text("Press B to return", 10, 10, 16, Colour{100, 100, 100});
  (void)media::set_text("Press B to return", 10, 10, 15, Colour{100, 100, 101});
  EXPECT_EQ(media::labels_rendered(), before + 3);
}

TEST(SetText, EmptyTextHasNoPictureAndNoWidth) {
  const media::Label l = media::set_text("", 225, 455, 62, Colour{100, 100, 100});
  EXPECT_FALSE(l.img);
  EXPECT_EQ(l.full_width, 0);
}

TEST(SetText, HugeTextIsMeasuredWhollyButRenderedOnlyAsFarAsCanBeSeen) {
  const std::string huge(100000, '8');
  const media::Label l = media::set_text(huge, 225, 455, 62, Colour{100, 100, 100});
  ASSERT_TRUE(l.img);
  EXPECT_GT(l.full_width, 1000000);
  EXPECT_LE(l.img->width(), media::kMaxRenderWidth + 100);
}

}  // namespace
