#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "media/files.h"
#include "media/wide.h"

namespace media {
namespace {

bool facts_of_handle(HANDLE h, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) {
    errno = EACCES;
    return false;
  }
  facts.regular = GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  facts.dev = info.dwVolumeSerialNumber;
  facts.ino = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  facts.size = static_cast<long long>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  // 100-nanosecond ticks.
  const std::uint64_t ticks =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  facts.mtime_ns = static_cast<long long>(ticks) * 100;
  return true;
}

}  // namespace

int open_for_reading(const std::string& path) {
  // Binary, or the C library would turn CR LF into LF and stop at Ctrl+Z.
  return ::_wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool facts_of(int fd, FileFacts& facts) {
  return facts_of_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), facts);
}

bool facts_of(const std::string& path, FileFacts& facts) {
  // Asking for no access at all still gives the file's facts, even of a
  // file another program holds open for writing.
  HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return false;
  }
  const bool ok = facts_of_handle(h, facts);
  CloseHandle(h);
  return ok;
}

long long read_some(int fd, void* to, std::size_t n) {
  return ::_read(fd, to, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}

bool rewind_file(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

void close_file(int fd) { ::_close(fd); }

}  // namespace media
