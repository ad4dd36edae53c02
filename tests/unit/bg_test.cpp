/*
 * Checks, through painted pixels and rect.x, what one draw of a scrolling layer does: it paints at
 * the current x, adds a second copy at the right edge while that edge is left of 900, then moves
 * left by scroll_speed and returns to x 0 once the right edge has passed -10. The boundary tests
 * put rect.x just beside a limit and draw once. An AssetDir is made before the layer in every
 * test, since the pictures are loaded by relative path.
 */
#include <ostream>
#include <gtest/gtest.h>

#include "bg_class.h"
#include "support/fake_platform.h"

using media::Colour;
using testing_support::AssetDir;

namespace {

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kGround{120, 80, 40};  // the test ground picture's colour

// A surface wider than the window, so a second copy drawn past x 900 can be seen.
media::SurfacePtr wide_surface() {
  // With a right edge of at most 899 the second copy ends at 899 + 980 = 1879, so 2200 columns
  // leave white to its right to look at.
  media::SurfacePtr s =
      media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 2200, 700, 32, SDL_PIXELFORMAT_RGB888));
  media::fill(s.get(), kWhite);
  return s;
}

TEST(Backdrop, ConstructorScalesAndPlaces) {
  AssetDir dir;
  const bg ground("imgs/ground.png", 0.7, 8, 0, 550);
  EXPECT_EQ(ground.rect.x, 0);
  EXPECT_EQ(ground.rect.y, 550);
  EXPECT_EQ(ground.rect.w, 980);
  EXPECT_EQ(ground.rect.h, 70);
  EXPECT_EQ(ground.scroll_speed, 8);
}

TEST(Backdrop, WideLayerIsPaintedOnceThenMovedOneStep) {
  AssetDir dir;
  bg ground("imgs/ground.png", 0.7, 8, 0, 550);
  media::SurfacePtr s = wide_surface();
  ground.draw(s.get());
  EXPECT_EQ(media::pixel_at(s.get(), 0, 560), kGround);
  EXPECT_EQ(media::pixel_at(s.get(), 979, 560), kGround);
  EXPECT_EQ(media::pixel_at(s.get(), 980, 560), kWhite);  // no second copy
  // The move comes after the painting: the pixels above show the layer at 0, while x already holds
  // the place for the next draw.
  EXPECT_EQ(ground.rect.x, -8);
}

struct CopyCase {
  int right_edge;  // x + width before the draw
  bool second_copy;
  friend std::ostream& operator<<(std::ostream& o, const CopyCase& c) { return o << "right edge " << c.right_edge; }
};

class SecondCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SecondCopy, OnlyWhileTheRightEdgeIsLeftOf900) {
  AssetDir dir;
  bg ground("imgs/ground.png", 0.7, 8, 0, 550);
  // The start is worked back from the edge under test: for 899 and a width of 980, x is -81.
  ground.rect.x = GetParam().right_edge - ground.rect.w;
  media::SurfacePtr s = wide_surface();
  ground.draw(s.get());
  const int r = GetParam().right_edge;
  // Column r is the first one past the first copy, so it has the ground's colour only if a second
  // copy was painted there.
  EXPECT_EQ(media::pixel_at(s.get(), r, 560) == kGround, GetParam().second_copy) << r;
  if (GetParam().second_copy) {
    EXPECT_EQ(media::pixel_at(s.get(), r + 979, 560), kGround);
    EXPECT_EQ(media::pixel_at(s.get(), r + 980, 560), kWhite);  // never a third copy
  }
}

INSTANTIATE_TEST_SUITE_P(Backdrop, SecondCopy,
                         ::testing::Values(CopyCase{900, false}, CopyCase{899, true}, CopyCase{500, true},
                                           CopyCase{1, true}));

struct WrapCase {
  int moved_right_edge;
  int x_after;  // INT32_MIN: stays where the move put it
  friend std::ostream& operator<<(std::ostream& o, const WrapCase& c) { return o << "moved right edge " << c.moved_right_edge; }
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, OnlyPastTenPixelsLeftOfTheWindow) {
  AssetDir dir;
  bg ground("imgs/ground.png", 0.7, 8, 0, 550);
  // The added 8 cancels the move made by the draw. For -11 the layer starts at -983 and moves to
  // -991, whose right edge is -11, so it wraps; for -10 it stops at -990 and stays.
  ground.rect.x = GetParam().moved_right_edge - ground.rect.w + 8;
  media::SurfacePtr s = wide_surface();
  ground.draw(s.get());
  const int expected = GetParam().x_after == INT32_MIN ? GetParam().moved_right_edge - ground.rect.w : GetParam().x_after;
  EXPECT_EQ(ground.rect.x, expected);
}

INSTANTIATE_TEST_SUITE_P(Backdrop, Wrap,
                         ::testing::Values(WrapCase{-10, INT32_MIN}, WrapCase{-11, 0}, WrapCase{-17, 0},
                                           WrapCase{0, INT32_MIN}));

TEST(Backdrop, AfterAWrapTheFirstCopyIsAtZeroAndTheSecondBesideIt) {
  AssetDir dir;
  bg ground("imgs/ground.png", 0.7, 8, 0, 550);
  ground.rect.x = -983;  // moved to -991: right edge -11
  media::SurfacePtr s = wide_surface();
  ground.draw(s.get());
  ASSERT_EQ(ground.rect.x, 0);
  // The draw that wrapped had still painted its copies from -983 and -3, which would cover column
  // 0; clearing them leaves only what the next draw paints.
  media::fill(s.get(), kWhite);
  ground.draw(s.get());
  EXPECT_EQ(media::pixel_at(s.get(), 0, 560), kGround);
  EXPECT_EQ(media::pixel_at(s.get(), 980, 560), kWhite);  // 0 + 980 is not left of 900
}

TEST(Backdrop, SpeedIsReadAnewAndFractionsRoundToTheNearestPixel) {
  AssetDir dir;
  bg sky("imgs/sky.png", 0.7, 1, 0, 200);
  media::SurfacePtr s = wide_surface();
  sky.draw(s.get());
  EXPECT_EQ(sky.rect.x, -1);
  // Each expected x starts from the rounded result before it: -1 - 8.005, then -9 - 1.5, then -11
  // - 1.49.
  sky.scroll_speed = 8.005;
  sky.draw(s.get());
  EXPECT_EQ(sky.rect.x, -9);   // -9.005
  sky.scroll_speed = 1.5;
  sky.draw(s.get());
  EXPECT_EQ(sky.rect.x, -11);  // -10.5, halves away from zero
  sky.scroll_speed = 1.49;
  sky.draw(s.get());
  EXPECT_EQ(sky.rect.x, -12);  // -12.49
}

TEST(Backdrop, NarrowPictureLeavesTheRestUnpainted) {
  AssetDir dir;
  testing_support::write_png("narrow.png", 400, 50, {120, 80, 40});
  bg layer("narrow.png", 1, 1, 0, 100);
  media::SurfacePtr s = wide_surface();
  layer.draw(s.get());
  // The copies cover 0 to 399 and 400 to 799. Two is the limit even when they do not reach across
  // the window.
  EXPECT_EQ(media::pixel_at(s.get(), 799, 120), kGround);
  EXPECT_EQ(media::pixel_at(s.get(), 800, 120), kWhite);
}

}  // namespace
