// Long runs in one process: the B path's replacements made over and over, and
// game over followed by restart over and over, must not leave pictures behind.
#include <cmath>

#include "support/game_fixture.h"
#include "support/process_stats.h"

using testing_support::GameFixture;
using testing_support::resident_kib;

namespace {

struct Soak : GameFixture {
  void report(const char* what, long rss_before) {
    const long rss_after = resident_kib();
    RecordProperty(std::string(what) + "_rss_kib_before", static_cast<int>(rss_before));
    RecordProperty(std::string(what) + "_rss_kib_after", static_cast<int>(rss_after));
    std::printf("%s: RSS %ld KiB before, %ld KiB after\n", what, rss_before, rss_after);
  }
};

TEST_F(Soak, TenThousandRunnersAndObstaclesLeaveNoPictureBehind) {
  start_play(1);
  const long rss = resident_kib();
  // The B path's replacements, as run_frame makes them after the setup screen.
  auto renew = [&](int i) {
    make_runner(g, 0.5 + (i % 8) * 0.25);
    g.cac = cactus("imgs/cactus.png", 0.9, 8, 900, 580, g.random);
  };
  renew(0);
  const long live = media::live_pictures();
  for (int i = 1; i < 10000; ++i) renew(i);
  EXPECT_EQ(media::live_pictures(), live);
  // Half of them from the kept pixels, with the file gone.
  std::remove("runner.png");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10000; i += 2) renew(i);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(media::live_pictures(), live);
  report("runners", rss);
}

TEST_F(Soak, AThousandGameOversAndRestartsLeaveNoPictureBehind) {
  start_play(1);
  // Each present flips the left button: up at the frame of play, so the
  // restart button sees it released at the first pass of game over, then down
  // on the restart button, which restarts at the second pass.
  bool press_next = false;
  int presents_this_cycle = 0;
  pf.on_present = [&](SDL_Surface*) {
    pf.pointer = press_next ? media::MouseState{450, 350, SDL_BUTTON_LMASK} : media::MouseState{};
    press_next = !press_next;
    if (++presents_this_cycle > 10) throw CloseRequested{};  // the restart was never taken
  };
  auto cycle = [&] {
    press_next = false;
    presents_this_cycle = 0;
    // Put the obstacle on the runner so this frame ends in contact.
    g.cac->rect.x = g.p->rect.x + static_cast<int>(std::lround(g.cac->scroll_speed + 0.005));
    run_frame(g);
    ASSERT_EQ(g.cac->rect.x, 1000) << "no restart";
    ASSERT_EQ(presents_this_cycle, 2);
  };
  cycle();
  const long rss = resident_kib();
  const long live = media::live_pictures();
  for (int i = 1; i < 1000; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(media::live_pictures(), live);
  report("restarts", rss);
}

}  // namespace
