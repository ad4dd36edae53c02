#include "media/linux/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

int poll_ms(Clock::time_point now, std::optional<Clock::time_point> until,
            std::chrono::milliseconds wait = kPollInterval) {
  if (until) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Wait for pid to end, calling while_waiting when wake_fd has something (by
// the clock when there is none, or once it has broken); once `until` has
// passed, kill it (and say so). Gives the exit status, or -1.
int reap(pid_t pid, Clock::time_point until, const HelperOptions& o, int wake_fd, bool& killed) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= until) break;
    if (wake_fd >= 0) {
      pollfd p{wake_fd, POLLIN, 0};
      if (::poll(&p, 1, poll_ms(Clock::now(), until)) > 0) {
        // A connection that broke stays readable: go back to waking by the clock.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) wake_fd = -1;
        o.while_waiting();
      }
    } else {
      ::poll(nullptr, 0, poll_ms(Clock::now(), until));
      if (o.while_waiting) o.while_waiting();
    }
  }
  killed = true;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

std::vector<std::string> child_environment(char** environ_in, const std::vector<std::string>& overrides) {
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ_in; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, const HelperOptions& o) {
  HelperResult r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  Fd read_end{fds[0]};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment(environ, o.env);
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const std::optional<Clock::time_point> deadline =
      o.deadline ? std::optional<Clock::time_point>(start + *o.deadline) : std::nullopt;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) return r;

  // Read until it closes its output, keeping the caller's window answering.
  int wake_fd = o.while_waiting ? o.wake_fd : -1;
  if (wake_fd >= 0) o.while_waiting();  // whatever came before we sleep on the descriptor
  Clock::time_point last_call = start;
  char buf[65536];
  bool stop = false;
  while (!stop) {
    pollfd p[2] = {{read_end.fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // Waking on wake_fd, the wait needs no interval of its own.
    const int timeout = wake_fd >= 0 ? (deadline ? poll_ms(Clock::now(), deadline, *o.deadline) : -1)
                                     : poll_ms(Clock::now(), deadline);
    const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && p[0].revents) {
      const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        r.complete = n == 0;
        break;
      }
      if (n > 0 && r.out.size() + static_cast<std::size_t>(n) > o.max_bytes) {
        r.truncated = true;
        stop = true;
      } else if (n > 0) {
        r.out.append(buf, static_cast<std::size_t>(n));
      }
    }
    const Clock::time_point now = Clock::now();
    if (!stop && deadline && now >= *deadline) {
      r.timed_out = true;
      stop = true;
    }
    if (wake_fd >= 0) {
      // A connection that broke stays readable: go back to waking by the clock.
      if (ready > 0 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) wake_fd = -1;
      if (ready > 0 && p[1].revents) o.while_waiting();
    } else if (o.while_waiting && (ready <= 0 || now - last_call >= kPollInterval)) {
      o.while_waiting();
      last_call = now;
    }
  }
  // Stopped early: end it now. Otherwise let it finish, within its linger.
  Clock::time_point until = stop ? Clock::now() : Clock::now() + o.linger;
  if (deadline && *deadline < until) until = *deadline;
  bool killed = false;
  r.exit_code = reap(pid, until, o, wake_fd, killed);
  r.timed_out = r.timed_out || (killed && !r.truncated);
  return r;
}

}  // namespace media
