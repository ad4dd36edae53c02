#pragma once
// A file this process cannot read while the guard lives, named by a UTF-8 path.
//
// Linux: the file's mode is set to 0, and since root reads any file whatever
// its mode, the capabilities that let it are given up for this thread.
// Windows: the file is held open by a handle that shares nothing, as another
// program holding it open would; opening it again fails with a sharing
// violation.
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/capability.h>
#endif

namespace testing_support {

class UnreadableFile {
 public:
  explicit UnreadableFile(std::string path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  // Whether reading the file now really fails.
  bool works() const;
  // Why a case is skipped when works() says no.
  static constexpr const char* kCannot =
      "this process reads the file all the same (as root even after giving up CAP_DAC_OVERRIDE and "
      "CAP_DAC_READ_SEARCH)";

 private:
  std::string path_;
#ifdef _WIN32
  HANDLE held_ = INVALID_HANDLE_VALUE;
#else
  __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
#endif
};

}  // namespace testing_support
