/*
 * Runs one child program to its end and gathers its standard output through a pipe. The call
 * blocks: it reads until end of file or the size limit, then reaps the child. If the pipe or the
 * spawn fails, the result goes back with its defaults.
 */
#include "media/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace media {

HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, std::size_t max_bytes) {
  HelperResult r;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy that dup2 puts on its
  // stdout survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The chunk that would pass the limit is dropped whole: with max_bytes 100, 90 held and 20
    // just read, out stays at 90.
    if (r.out.size() + static_cast<std::size_t>(n) > max_bytes) {
      r.truncated = true;
      ::kill(pid, SIGKILL);
      break;
    }
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, as by the kill above, leaves exit_code at -1.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

}  // namespace media
