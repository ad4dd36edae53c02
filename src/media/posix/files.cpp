/*
 * Reads files through bare POSIX descriptors, which the caller must close.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/files.h"

namespace media {

// Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before facts_of could
// tell it is not a regular file.
int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

bool facts_of(int fd, FileFacts& facts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  facts.regular = S_ISREG(st.st_mode);
  return true;
}

long long read_some(int fd, void* to, std::size_t n) { return ::read(fd, to, n); }

bool rewind_file(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

void close_file(int fd) { ::close(fd); }

}  // namespace media
