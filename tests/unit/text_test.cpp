/*
 * Pins down how text becomes a label: where it lands, how its edges blend, when an earlier
 * rendering is reused, and how empty or hugely wide text is treated. The drawing tests render a
 * label, paint it over a window filled with one colour and then classify pixels by comparing them
 * with that fill. Rendered labels and their counter outlive a single test, so the reuse test first
 * clears the labels and then compares counter differences. Wide texts run through one
 * parameterised test, fed by the table at the end.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
      // The rectangle is half-open: a width of 40 would cover columns 750 to 789. Ink outside it
      // counts as stray.
      if (x >= 750 && y >= 10 && x < 750 + l.rect.w && y < 10 + l.rect.h) {
        ++label_pixels;
        // Grey 100 blended over white stays grey, between 100 and 255; the floor of 95 leaves room
        // for rounding.
        EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r >= 95) << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
      } else {
        ++other;
      }
    }
  EXPECT_GT(label_pixels, 50);
  EXPECT_EQ(other, 0);
}

// Text is anti-aliased: around every letter, pixels between the text's
// colour and what it is drawn over, as many as the letters' edges have.
TEST(SetText, EdgesAreShadedBetweenTheColourAndTheBackground) {
  const media::Label l = media::set_text("- You have selected a .png file", 300, 565, 20, Colour{175, 0, 0});
  ASSERT_TRUE(l.img);
  media::SurfacePtr win = testing_support::window_surface();
  media::fill(win.get(), Colour{220, 220, 220});
  media::draw_label(win.get(), l);
  int ink = 0, between = 0;
  for (int y = l.rect.y; y < l.rect.y + l.rect.h; ++y)
    for (int x = l.rect.x; x < l.rect.x + l.rect.w; ++x) {
      const Colour c = media::pixel_at(win.get(), x, y);
      // An exact match means a fully covered pixel; whatever is neither ink nor background must be
      // a blend of the two.
      if (c == Colour{175, 0, 0}) ++ink;
      else if (c != Colour{220, 220, 220}) ++between;
    }
  EXPECT_GT(ink, 100);
  EXPECT_GT(between, ink / 4) << "ink " << ink << ", shaded edge pixels " << between;
}

TEST(SetText, ReusesALabelWhileTextSizeAndColourStay) {
  media::shutdown_text();  // none of the labels that tests before this one made
  const long before = media::labels_rendered();
  (void)media::set_text("Press B to return", 10, 10, 15, Colour{100, 100, 100});
  (void)media::set_text("Press B to return", 99, 99, 15, Colour{100, 100, 100});
  // The two calls differ only in position, so the second adds no rendering.
  EXPECT_EQ(media::labels_rendered(), before + 1);
  (void)media::set_text("Press B to return", 10, 10, 16, Colour{100, 100, 100});
  (void)media::set_text("Press B to return", 10, 10, 15, Colour{100, 100, 101});
  // Size 16 and blue 101 each force a rendering: 1 + 2 = 3.
  EXPECT_EQ(media::labels_rendered(), before + 3);
}

TEST(SetText, EmptyTextHasNoPictureAndNoWidth) {
  const media::Label l = media::set_text("", 225, 455, 62, Colour{100, 100, 100});
  EXPECT_FALSE(l.img);
  EXPECT_EQ(l.full_width, 0);
}

// Labels of texts far wider than the window, whatever bytes they hold, are
// measured whole but rendered only as far as can be seen.
struct WideLabel {
  const char* name;
  std::string text;
  int wider_than;  // the whole text's width is more than this
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in WideLabel's namespace.
// Failure messages then show the short name instead of the value's raw bytes.
void PrintTo(const WideLabel& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

class WideLabels : public ::testing::TestWithParam<WideLabel> {};

TEST_P(WideLabels, MeasuredWhollyButRenderedOnlyAsFarAsCanBeSeen) {
  const media::Label label = media::set_text(GetParam().text, 225, 455, 62, Colour{100, 100, 100});
  EXPECT_GT(label.full_width, GetParam().wider_than);
  ASSERT_TRUE(label.img);
  // The picture may overshoot the limit by up to 100 pixels but must reach it, so cutting too
  // early fails as well.
  EXPECT_LE(label.img->width(), media::kMaxRenderWidth + 100);
  EXPECT_GE(label.img->width(), media::kMaxRenderWidth);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Label, WideLabels,
    ::testing::Values(
        // A hundred thousand letters: far wider than SDL makes a surface (16384).
        WideLabel{"hundred_thousand_letters", std::string(100000, 'W'), 1000000},
        WideLabel{"blanks", std::string(10000, ' '), media::kMaxRenderWidth},
        WideLabel{"stray_continuation_bytes", "1" + std::string(20000, '\x80'), media::kMaxRenderWidth},
        WideLabel{"lead_bytes_cut_short", repeat("\xe2\x82", 5000), media::kMaxRenderWidth},
        WideLabel{"five_byte_forms", repeat("\xf8\x88\x80\x80\x80", 3000), media::kMaxRenderWidth},
        WideLabel{"mixed_valid_and_invalid", repeat("8\xff\xc3\xa9\x80", 5000), media::kMaxRenderWidth}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
