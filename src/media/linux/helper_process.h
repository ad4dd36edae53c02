#pragma once
// Running a program of ours (no shell) and reading what it prints, while the
// caller keeps its window answering.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct HelperOptions {
  std::size_t max_bytes = 0;  // more output than this stops it
  // NAME=value entries that replace or add to our environment in the child's.
  std::vector<std::string> env;
  // Counted from the start; when it has passed, the program is killed.
  std::optional<std::chrono::milliseconds> deadline;
  // How long it may go on after closing its output (tidying up) before it is killed.
  std::chrono::milliseconds linger{2000};
  // Called while waiting, on the calling thread: about every kPollInterval,
  // or, with a wake_fd, once at the start and then whenever wake_fd is readable.
  std::function<void()> while_waiting;
  // A descriptor that turns readable when while_waiting has work (the window's
  // connection to its display). With one, the wait sleeps until the program
  // prints or ends, wake_fd stirs, or the deadline passes; without, it wakes
  // every kPollInterval. while_waiting must leave nothing unread that was
  // already taken off the descriptor.
  int wake_fd = -1;
};

struct HelperResult {
  int exit_code = -1;      // -1 when it could not run or did not exit normally
  std::string out;         // its standard output, at most the asked limit
  bool complete = false;   // it closed its output (the whole answer is in `out`)
  bool truncated = false;  // it printed more than the limit and was stopped
  bool timed_out = false;  // the deadline or its linger ran out and it was killed
};

// How often the caller's while_waiting runs while nothing else happens.
inline constexpr std::chrono::milliseconds kPollInterval{10};

// Start program with args, its stdin from /dev/null and stderr shared with
// ours; read its stdout, then wait for it to end. Every way out leaves no
// child behind: one that overruns the limit, the deadline or its linger is
// killed and reaped.
HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, const HelperOptions& options);

// environ with the NAME=value entries of `overrides` put in place of (or beside) ours.
std::vector<std::string> child_environment(char** environ_in, const std::vector<std::string>& overrides);

}  // namespace media
