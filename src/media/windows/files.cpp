/*
 * Reads files through C library descriptors: one from open_for_reading serves the calls below
 * until close_file ends it.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "media/files.h"
#include "media/windows/wide.h"

namespace media {

int open_for_reading(const std::string& path) {
  // Binary, or the C library would turn CR LF into LF and stop at Ctrl+Z.
  return ::_wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool facts_of(int fd, FileFacts& facts) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) {
    // GetFileInformationByHandle reports failure through GetLastError, so errno is set by hand.
    errno = EACCES;
    return false;
  }
  facts.regular = GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}

long long read_some(int fd, void* to, std::size_t n) {
  // _read refuses counts above INT_MAX, so a larger request is cut and may need further calls.
  return ::_read(fd, to, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}

bool rewind_file(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

void close_file(int fd) { ::_close(fd); }

}  // namespace media
