/*
 * Makes a file unreadable in the constructor, undoes the handle or capability change in the
 * destructor, and lets works() find out by a real open whether it took effect.
 */
#include "support/unreadable_file.h"

#include <utility>

#include "media/files.h"

#ifdef _WIN32
#include "media/windows/wide.h"
#else
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testing_support {

#ifdef _WIN32

UnreadableFile::UnreadableFile(std::string path) : path_(std::move(path)) {
  held_ = CreateFileW(media::widen(path_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

UnreadableFile::~UnreadableFile() {
  if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
}

#else

UnreadableFile::UnreadableFile(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0);
  // On failure lowered_ stays false, so the destructor restores nothing.
  if (syscall(SYS_capget, &head_, saved_) != 0) return;
  __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
  // Both bits lie in the first 32-bit word. The permitted set is left alone, which is what lets
  // the destructor raise them again, on this same thread.
  lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  lowered_ = syscall(SYS_capset, &head_, lowered) == 0;
}

UnreadableFile::~UnreadableFile() {
  if (lowered_) syscall(SYS_capset, &head_, saved_);
}

#endif

bool UnreadableFile::works() const {
  const int fd = media::open_for_reading(path_);
  if (fd >= 0) media::close_file(fd);
  return fd < 0;
}

}  // namespace testing_support
