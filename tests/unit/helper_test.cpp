// Running the GTK helper: what comes back, and that the game never waits long
// nor leaves a process behind. /bin/sh stands in for the helper.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <chrono>

#include "media/linux/helper_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

media::HelperResult sh(const std::string& script, media::HelperOptions o = {}) {
  if (o.max_bytes == 0) o.max_bytes = 1024;
  return media::run_helper("/bin/sh", {"-c", script}, o);
}

// No child of ours is left, running or unreaped.
bool no_children() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

struct Case {
  const char* name;
  const char* script;
  std::size_t max_bytes;
  std::optional<std::chrono::milliseconds> deadline;
  int exit_code;
  std::string out;
  bool complete, truncated, timed_out;
};

TEST(RunHelper, AnswersAndEveryWayOut) {
  const Case cases[] = {
      {"path and exit 0", "printf /tmp/a.png", 1024, {}, 0, "/tmp/a.png", true, false, false},
      {"cancel", "exit 1", 1024, {}, 1, "", true, false, false},
      {"bytes with NULs", "printf '0.5\\000x'", 1024, {}, 0, std::string("0.5\0x", 5), true, false, false},
      {"over the limit", "printf 123456789; sleep 5", 4, {}, -1, "", false, true, false},
      {"deadline passes", "sleep 5", 1024, 200ms, -1, "", false, false, true},
      {"half an answer by the deadline", "printf 0.; sleep 5", 1024, 200ms, -1, "0.", false, false, true},
      {"answer in time", "printf 3", 1024, 2000ms, 0, "3", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::HelperOptions o;
    o.max_bytes = c.max_bytes;
    o.deadline = c.deadline;
    const auto t0 = Clock::now();
    const media::HelperResult r = sh(c.script, o);
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(r.timed_out, c.timed_out);
    EXPECT_TRUE(no_children());
  }
}

TEST(RunHelper, MissingProgramIsNoAnswer) {
  media::HelperOptions o;
  o.max_bytes = 64;
  const media::HelperResult r = media::run_helper("/nonexistent/leapwick-gtk-helper", {"pick"}, o);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(no_children());
}

// The window is pumped all the while: about every 10 ms, as long as the helper runs.
TEST(RunHelper, KeepsTheCallerAnsweringWhileItWaits) {
  int calls = 0;
  media::HelperOptions o;
  o.while_waiting = [&] { ++calls; };
  const auto t0 = Clock::now();
  const media::HelperResult r = sh("sleep 0.4; printf done", o);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  EXPECT_EQ(r.out, "done");
  // At most one call per 10 ms; at least one per 50 ms even on a busy machine.
  EXPECT_GE(calls, waited.count() / 50);
  EXPECT_LE(calls, waited.count() / 10 + 2);
}

// With a descriptor to wake on (the window's display connection), the wait
// sleeps: the window is pumped once at the start and then only when something
// arrives for it, promptly, and never while nothing comes.
TEST(RunHelper, SleepsUntilTheWindowHasSomethingWithAWakeDescriptor) {
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  std::vector<Clock::duration> calls;
  media::HelperOptions o;
  o.wake_fd = wake[0];
  const auto t0 = Clock::now();
  o.while_waiting = [&] {
    calls.push_back(Clock::now() - t0);
    char c;
    while (::poll(std::array<pollfd, 1>{pollfd{wake[0], POLLIN, 0}}.data(), 1, 0) > 0) (void)::read(wake[0], &c, 1);
  };
  std::thread poke([&] {
    std::this_thread::sleep_for(300ms);
    (void)::write(wake[1], "x", 1);  // an event for the window
  });
  const media::HelperResult r = sh("sleep 0.8; printf done", o);
  poke.join();
  ::close(wake[0]);
  ::close(wake[1]);
  EXPECT_EQ(r.out, "done");
  ASSERT_EQ(calls.size(), 2u) << "once at the start, once for the event";
  EXPECT_LT(calls[0], 100ms);
  EXPECT_GE(calls[1], 300ms);
  EXPECT_TRUE(no_children());
}

// The display connection breaks while the helper runs (the X server goes, or
// was gone already): the descriptor stays readable for good. The wait must go
// back to pumping the window by the clock, about every 10 ms, rather than spin
// on it, and still wait for the helper's answer.
TEST(RunHelper, BrokenWakeDescriptorFallsBackToTheClock) {
  enum class Break { pipe_before, socket_before, socket_midway };
  const std::pair<const char*, Break> cases[] = {
      {"a pipe hung up before the start", Break::pipe_before},
      {"a socket hung up before the start", Break::socket_before},
      {"a socket hung up while the helper runs", Break::socket_midway},
  };
  for (const auto& [name, how] : cases) {
    SCOPED_TRACE(name);
    int fds[2];
    // Not inherited by the helper, as the window's own connection is not.
    ASSERT_EQ(how == Break::pipe_before ? ::pipe2(fds, O_CLOEXEC) : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds),
              0);
    int ours = fds[0], theirs = fds[1];
    if (how != Break::socket_midway) ::close(std::exchange(theirs, -1));
    std::vector<Clock::duration> calls;
    media::HelperOptions o;
    o.wake_fd = ours;
    const auto t0 = Clock::now();
    o.while_waiting = [&] {
      calls.push_back(Clock::now() - t0);
      char c;  // what the window would do: read what there is, without blocking
      (void)::recv(ours, &c, 1, MSG_DONTWAIT);
    };
    std::thread hang_up([&] {
      if (theirs < 0) return;
      std::this_thread::sleep_for(150ms);
      ::close(theirs);
    });
    const media::HelperResult r = sh("sleep 0.6; printf done", o);
    hang_up.join();
    ::close(ours);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_EQ(r.out, "done");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_GE(waited, 600ms) << "the wait ended before the helper did";
    // Counted over the first 500 ms, while the helper surely still runs: about
    // one call per 10 ms (spinning makes thousands), and at least one per 50 ms
    // from the break on, even on a busy machine.
    const auto in_first = [&](Clock::duration span) {
      return std::count_if(calls.begin(), calls.end(), [&](Clock::duration t) { return t < span; });
    };
    EXPECT_LE(in_first(500ms), 500 / 10 + 10) << "it spun on the broken descriptor";
    EXPECT_GE(in_first(500ms) - in_first(150ms), 350 / 50);
    EXPECT_TRUE(no_children());
  }
}

// The same once the answer is in and the helper is tidying up: the wait for
// it to end falls back to the clock too.
TEST(RunHelper, BrokenWakeDescriptorWhileTheHelperTidiesUp) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  int calls = 0;
  media::HelperOptions o;
  o.wake_fd = fds[0];
  o.linger = 2s;
  o.while_waiting = [&] { ++calls; };
  const auto t0 = Clock::now();
  const media::HelperResult r = sh("printf done; exec >&-; sleep 0.4", o);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  ::close(fds[0]);
  EXPECT_EQ(r.out, "done");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_GE(waited, 400ms);
  // About one call per 10 ms; spinning makes thousands.
  EXPECT_LE(calls, waited.count() / 10 + 10) << "it spun on the broken descriptor while the helper tidied up";
  EXPECT_TRUE(no_children());
}

// The answer counts the moment the helper closes its output; what it still
// does afterwards is bounded by the linger, then it is ended. The window is
// still pumped meanwhile.
TEST(RunHelper, TidyingAfterTheAnswerIsBounded) {
  int calls = 0;
  media::HelperOptions o;
  o.linger = 300ms;
  o.while_waiting = [&] { ++calls; };
  const auto t0 = Clock::now();
  const media::HelperResult r = sh("printf /tmp/a.png; exec >&-; sleep 5", o);
  EXPECT_LT(Clock::now() - t0, 2s);
  EXPECT_EQ(r.out, "/tmp/a.png");
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.timed_out);
  EXPECT_GE(calls, 300 / 50);
  EXPECT_TRUE(no_children());
}

TEST(ChildEnvironment, OverridesReplaceAndAdd) {
  char a[] = "DISPLAY=:9", b[] = "HOME=/h", c[] = "GDK_BACKEND=wayland", d[] = "DISPLAYX=1";
  char* env[] = {a, b, c, d, nullptr};
  const std::vector<std::string> out = media::child_environment(env, {"GDK_BACKEND=x11", "DISPLAY=:1"});
  EXPECT_EQ(out, (std::vector<std::string>{"HOME=/h", "DISPLAYX=1", "GDK_BACKEND=x11", "DISPLAY=:1"}));
}

}  // namespace
