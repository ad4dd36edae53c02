#pragma once
// Root reads any file whatever its mode. For the unreadable-file cases, give
// up the capabilities that let it (for this thread, while the guard lives), so
// those cases run as root too.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class NoFileOverride {
 public:
  NoFileOverride() {
    if (syscall(SYS_capget, &head_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &head_, lowered) == 0;
  }
  ~NoFileOverride() {
    if (active_) syscall(SYS_capset, &head_, saved_);
  }
  NoFileOverride(const NoFileOverride&) = delete;
  NoFileOverride& operator=(const NoFileOverride&) = delete;
  // Whether reading a file with no read permission now really fails.
  static bool works(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return fd < 0;
  }
  // Why a case is skipped when works() says no.
  static constexpr const char* kCannot =
      "this process reads files without read permission even after giving up CAP_DAC_OVERRIDE and "
      "CAP_DAC_READ_SEARCH";

 private:
  __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace testing_support
