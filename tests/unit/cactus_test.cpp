/*
 * Checks an obstacle's cycle: each draw paints it and moves it left, and once its left edge is
 * below zero every further draw is a waiting frame. Such a frame asks the random source for a
 * number from the counter cactus_spawn_chanse up to 100; 100 respawns the obstacle at x 950 and
 * resets the counter, and a lower number adds one to it. Scripted sources make the length of the
 * pause exact, and the last tests look at the default source itself.
 */
#include <ostream>
#include <gtest/gtest.h>

#include "cactus_class.h"
#include "support/fake_platform.h"

using media::Colour;
using testing_support::AssetDir;

namespace {

// The longest pause a source can give: it answers 100 only when the counter itself has reached
// 100.
int lower_end(int lo, int) { return lo; }
int always_100(int, int) { return 100; }

struct Obstacle : ::testing::Test {
  AssetDir dir;
  media::SurfacePtr win = testing_support::window_surface();
  int calls = 0;

  // The wrapper counts the questions put to the source. It holds this, so the obstacle must not
  // outlive the fixture.
  cactus make(media::RandomSource src) {
    return cactus("imgs/cactus.png", 0.9, 8, 900, 580, [this, src](int lo, int hi) {
      ++calls;
      return src(lo, hi);
    });
  }
  // Frames until the respawn, counting only waiting frames; starts with the left edge just gone.
  int waiting_frames_until_respawn(cactus& c) {
    for (int frame = 1; frame <= 1000; ++frame) {
      // At speed 8 this sets x to 7. Setting it again before each draw keeps the approach and the
      // drift further left out of the count.
      c.rect.x = -1 + static_cast<int>(c.scroll_speed);  // moves to -1: a waiting frame
      c.draw(win.get());
      if (c.rect.x == cactus::kRespawnX) return frame;
    }
    // No respawn within the limit gives -1, which fails the comparison instead of looping for
    // ever.
    return -1;
  }
};

TEST_F(Obstacle, StandsOnItsBaselineAndFirstPaintsJustOutsideTheWindow) {
  cactus c = make(lower_end);
  EXPECT_EQ(c.rect.w, 36);
  EXPECT_EQ(c.rect.h, 54);
  EXPECT_EQ(c.rect.y, 580 - 54);
  EXPECT_EQ(c.rect.y + c.rect.h, 580);
  // The obstacle covers columns 900 to 935 before its first move, so a surface 1000 wide is needed
  // to see it.
  media::SurfacePtr wide =
      media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 1000, 600, 32, SDL_PIXELFORMAT_RGB888));
  media::fill(wide.get(), Colour{255, 255, 255});
  c.draw(wide.get());
  EXPECT_EQ(media::pixel_at(wide.get(), 900, 526), (Colour{0, 160, 0}));
  EXPECT_EQ(media::pixel_at(wide.get(), 899, 526), (Colour{255, 255, 255}));
  EXPECT_EQ(media::pixel_at(wide.get(), 900, 525), (Colour{255, 255, 255}));
  EXPECT_EQ(c.rect.x, 892);
  EXPECT_EQ(c.cactus_spawn_chanse, 0);
}

TEST_F(Obstacle, WaitingStartsWhenTheMovedLeftEdgeIsBelowZero) {
  cactus c = make(lower_end);
  c.rect.x = 8;  // moves to exactly 0
  c.draw(win.get());
  EXPECT_EQ(c.rect.x, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(c.cactus_spawn_chanse, 0);
  c.rect.x = 7;  // moves to -1
  c.draw(win.get());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c.cactus_spawn_chanse, 1);
}

struct PauseCase {
  const char* source;
  int counter_before;
  int respawn_on;  // the waiting frame that respawns
  friend std::ostream& operator<<(std::ostream& o, const PauseCase& c) { return o << c.source << " from " << c.counter_before; }
};

class Pause : public Obstacle, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pause, RespawnsAt950OnTheExpectedWaitingFrame) {
  const PauseCase& p = GetParam();
  // Made into a std::string so that the text is compared, not the two pointers.
  cactus c = make(std::string(p.source) == "lower end" ? media::RandomSource(lower_end) : media::RandomSource(always_100));
  c.cactus_spawn_chanse = p.counter_before;
  EXPECT_EQ(waiting_frames_until_respawn(c), p.respawn_on);
  EXPECT_EQ(c.cactus_spawn_chanse, 0);
}

// With the lower end the counter climbs by one a frame: from 0 it is asked at 0, 1, up to 100,
// which makes 101 frames, and from 40 it makes 61.
INSTANTIATE_TEST_SUITE_P(Obstacle, Pause,
                         ::testing::Values(PauseCase{"lower end", 0, 101}, PauseCase{"always 100", 0, 1},
                                           PauseCase{"lower end", 40, 61}, PauseCase{"lower end", 100, 1}));

TEST_F(Obstacle, AskedRangeRunsFromTheCounterTo100) {
  std::vector<std::pair<int, int>> ranges;
  cactus c("imgs/cactus.png", 0.9, 8, 900, 580, [&](int lo, int hi) {
    ranges.emplace_back(lo, hi);
    return lo;
  });
  c.cactus_spawn_chanse = 98;
  for (int i = 0; i < 3; ++i) {
    c.rect.x = 7;
    c.draw(win.get());
  }
  // The first two answers, 98 and 99, each raise the lower bound by one; the third can only be 100
  // and respawns.
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{98, 100}, {99, 100}, {100, 100}}));
  EXPECT_EQ(c.rect.x, 950);
}

// The pauses between obstacles are the source's draws: a source seeded alike
// in every run would give every game the same pauses.
TEST_F(Obstacle, DefaultSourcesDrawSequencesOfTheirOwn) {
  const auto draws = [](const media::RandomSource& r) {
    std::vector<int> d;
    for (int i = 0; i < 16; ++i) d.push_back(r(0, 1000000));
    return d;
  };
  const media::RandomSource a = media::default_random(), b = media::default_random();
  // Two independent runs of 16 draws from 1000001 values have practically no chance of being
  // equal.
  EXPECT_NE(draws(a), draws(b));
}

TEST_F(Obstacle, DefaultSourceIsUniformOverTheInclusiveRange) {
  const media::RandomSource r = media::default_random();
  std::vector<int> seen(4, 0);
  for (int i = 0; i < 4000; ++i) {
    const int v = r(97, 100);
    // These stop the test before a value out of range could index outside seen.
    ASSERT_GE(v, 97);
    ASSERT_LE(v, 100);
    ++seen[static_cast<std::size_t>(v - 97)];
  }
  // The spread of each count is about 27, so 800 lies some seven deviations below 1000 and chance
  // alone will hardly reach it.
  for (int n : seen) EXPECT_GT(n, 800);  // about 1000 each
}

}  // namespace
