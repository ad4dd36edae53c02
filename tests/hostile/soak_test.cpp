// Long runs in one process: the B path's replacements made over and over, and
// game over followed by restart over and over, must not leave pictures behind;
// nor may a big runner's memory stay with the game once the runner is replaced.
#include <algorithm>
#include <cmath>
#include <string>

#include "support/game_fixture.h"
#include "support/noisy_png.h"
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

// A big runner replaced by a small one gives its memory back to the system:
// the game's resident memory after each big picture is what it was before,
// not the biggest it ever held.
TEST_F(Soak, MemoryOfABigRunnerGoesBackOnceItIsReplaced) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitiser's allocator holds freed memory in its quarantine";
#elif !defined(__GLIBC__)
  GTEST_SKIP() << "the game sets how freed memory goes back for glibc's allocator only";
#else
  // 2400 x 2400: a runner of 22 MB at factor 1, a tenth of that across at 0.1.
  const testing_support::NoisyPng big{2400, 2400, testing_support::PngKind::rgb8, false, 21};
  const std::string path = dir.path() + "/big.png";
  testing_support::write_noisy_png(path, big);
  pick(path);
  ASSERT_EQ(g.img_dir, path);
  const long rss = resident_kib();
  long biggest = rss;
  // More than once: glibc's own threshold would serve the first big runner
  // by mmap and keep the later ones in the heap.
  for (int i = 0; i < 3; ++i) {
    make_runner(g, 1);
    biggest = std::max(biggest, resident_kib());
    make_runner(g, 0.1);
  }
  const long after = resident_kib();
  report("big_runners", rss);
  // The measure sees the big runner while it lives...
  ASSERT_GT(biggest - rss, 15 * 1024) << "the big runner was never resident: " << biggest << " KiB at most";
  // ... and not once it is gone (a few MB of slack for the allocator's own).
  EXPECT_LT(after - rss, 4 * 1024) << "resident memory grew from " << rss << " to " << after << " KiB (at most "
                                   << biggest << " KiB with the big runner)";
#endif
}

}  // namespace
