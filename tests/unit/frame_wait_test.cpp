// The desktop frame wait holds play at the frame rate: each frame ends 1/60 s
// after the one before, whatever part of that the frame's own work took. Run
// on a clock the test moves, so that a wait a few per cent long shows exactly,
// where a timed run on a loaded machine could only bound the pace loosely.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "media/sdl_platform.h"

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::steady_clock;

// A clock that moves only when the frame's work or the wait's sleep moves it.
struct TestClock {
  steady_clock::time_point t{};  // an arbitrary start
  std::vector<steady_clock::time_point> sleeps;  // each sleep's end as asked

  steady_clock::duration since(steady_clock::time_point start) const { return t - start; }
  // One frame: its work, then the platform's wait.
  void frame(media::FrameClock& clock, int framerate, steady_clock::duration work) {
    t += work;
    media::wait_frame_on(
        clock, framerate, [this] { return t; },
        [this](steady_clock::time_point until) {
          sleeps.push_back(until);
          t = until;
        });
  }
};

// The length of one frame at framerate, to the clock's tick.
steady_clock::duration period(int framerate) {
  return duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
}

long long ns(steady_clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

struct PaceCase {
  const char* name;
  int framerate;
  microseconds work;  // each frame's own, before the wait
  bool sleeps;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class FrameWait : public ::testing::TestWithParam<PaceCase> {};

TEST_P(FrameWait, EachFrameEndsOnePeriodAfterTheLastOrAtOnceWhenLate) {
  const PaceCase& c = GetParam();
  TestClock tc;
  media::FrameClock clock{tc.t};
  const auto start = tc.t;
  constexpr int kFrames = 600;
  for (int i = 0; i < kFrames; ++i) {
    const auto before = tc.t;
    tc.frame(clock, c.framerate, c.work);
    SCOPED_TRACE(i);
    ASSERT_TRUE(clock.last == tc.t) << "the clock does not mark the end of the wait";
    if (c.sleeps) {
      ASSERT_EQ(tc.sleeps.size(), static_cast<std::size_t>(i + 1));
      ASSERT_EQ(ns(tc.sleeps.back() - before), ns(period(c.framerate)))
          << "the wait does not end one period (ns) after the last";
    } else {
      ASSERT_TRUE(tc.sleeps.empty()) << "a frame already late slept";
    }
  }
  // 600 frames at 60 a second are 10 s of play, to the microsecond; a late
  // frame takes its work's time.
  const double frame_s = std::max(duration<double>(c.work).count(), 1.0 / c.framerate);
  EXPECT_NEAR(duration<double>(tc.since(start)).count(), kFrames * frame_s, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, FrameWait,
    ::testing::Values(
        PaceCase{"idle_at_60", 60, microseconds(0), true},
        PaceCase{"busy_at_60", 60, microseconds(9000), true},
        PaceCase{"idle_at_30", 30, microseconds(0), true},
        // A frame whose work takes longer than the period goes on at once; the
        // next is due a period after it, and no frame is squeezed to catch up.
        PaceCase{"late_at_60", 60, microseconds(25000), false}),
    [](const auto& p) { return std::string(p.param.name); });

// Work that ends after the due time of one frame only: that frame goes on at
// once, and the next is again a whole period after it.
TEST(FrameWaitOnce, ALateFrameIsNotMadeUpFor) {
  TestClock tc;
  media::FrameClock clock{tc.t};
  tc.frame(clock, 60, microseconds(20000));
  EXPECT_TRUE(tc.sleeps.empty());
  const auto late_end = tc.t;
  tc.frame(clock, 60, microseconds(1000));
  ASSERT_EQ(tc.sleeps.size(), 1u);
  EXPECT_EQ(ns(tc.sleeps[0] - late_end), ns(period(60)));
  EXPECT_EQ(ns(clock.last - late_end), ns(period(60)));
}

}  // namespace
