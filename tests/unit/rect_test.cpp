/*
 * Checks which pixels a Rect {x, y, width, height} covers, by running tables of cases through
 * overlaps and contains. The left and top edges belong to it, while x + width and y + height are
 * the first column and row outside. A Rect with no width or height covers nothing.
 */
#include <ostream>
#include <gtest/gtest.h>

#include "media/geometry.h"

using media::Rect;

namespace {

struct OverlapCase {
  const char* name;
  Rect a, b;
  bool expected;
  // GoogleTest prints a failing parameter through this operator.
  friend std::ostream& operator<<(std::ostream& o, const OverlapCase& c) { return o << c.name; }
};

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, SharesAPixelOrNot) {
  const OverlapCase& c = GetParam();
  EXPECT_EQ(overlaps(c.a, c.b), c.expected) << c.name;
  // The table lists each pair in one order, so the swap is tested here.
  EXPECT_EQ(overlaps(c.b, c.a), c.expected) << c.name << " (swapped)";
}

// {-20, -20, 15, 15} ends at -20 + 15 = -5, exclusive, so its last pixel is (-6, -6), exactly
// where the other begins.
INSTANTIATE_TEST_SUITE_P(Rect, OverlapTest,
                         ::testing::Values(OverlapCase{"right edge on left edge", {0, 0, 10, 10}, {10, 0, 10, 10}, false},
                                           OverlapCase{"bottom edge on top edge", {0, 0, 10, 10}, {0, 10, 10, 10}, false},
                                           OverlapCase{"one shared pixel", {0, 0, 10, 10}, {9, 9, 10, 10}, true},
                                           OverlapCase{"one inside the other", {0, 0, 100, 100}, {40, 40, 5, 5}, true},
                                           OverlapCase{"zero width inside", {0, 0, 100, 100}, {40, 40, 0, 5}, false},
                                           OverlapCase{"zero height inside", {0, 0, 100, 100}, {40, 40, 5, 0}, false},
                                           OverlapCase{"apart", {0, 0, 10, 10}, {50, 50, 10, 10}, false},
                                           OverlapCase{"negative places", {-20, -20, 15, 15}, {-6, -6, 3, 3}, true}));

struct PointCase {
  int x, y;
  bool inside;
  friend std::ostream& operator<<(std::ostream& o, const PointCase& c) { return o << c.x << ',' << c.y; }
};

class ContainsTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(ContainsTest, LeftAndTopInRightAndBottomOut) {
  const Rect r{100, 200, 50, 20};
  EXPECT_EQ(contains(r, GetParam().x, GetParam().y), GetParam().inside) << GetParam().x << "," << GetParam().y;
}

// Columns 100 to 149 and rows 200 to 219 are inside. Each outside point misses by one pixel on one
// axis only, so a failure names the wrong edge.
INSTANTIATE_TEST_SUITE_P(Rect, ContainsTest,
                         ::testing::Values(PointCase{100, 200, true}, PointCase{149, 219, true}, PointCase{150, 210, false},
                                           PointCase{120, 220, false}, PointCase{99, 210, false},
                                           PointCase{120, 199, false}));

TEST(Rect, EmptyRectContainsNothing) { EXPECT_FALSE(contains(Rect{5, 5, 0, 10}, 5, 5)); }

}  // namespace
