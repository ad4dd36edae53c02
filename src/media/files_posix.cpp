/*
 * Thin wrappers over POSIX descriptor calls; they leave errno as the system call set it, so the
 * caller can tell why one failed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/files.h"

namespace media {
namespace {
FileFacts from_stat(const struct stat& st) {
  FileFacts f;
  f.regular = S_ISREG(st.st_mode);
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}
}  // namespace

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// facts is assigned only after fstat succeeds, so a failure leaves it untouched.
bool facts_of(int fd, FileFacts& facts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  facts = from_stat(st);
  return true;
}

bool facts_of(const std::string& path, FileFacts& facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  facts = from_stat(st);
  return true;
}

// A single read may return fewer than n bytes before the end; repeat until 0.
long long read_some(int fd, void* to, std::size_t n) { return ::read(fd, to, n); }

bool rewind_file(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

void close_file(int fd) { ::close(fd); }

}  // namespace media
