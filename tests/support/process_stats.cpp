/*
 * Reads the process's counters afresh on each call, through Win32 queries or by scanning text
 * under /proc, and keeps no state between calls. Both platform halves define the same functions
 * and one is compiled.
 */
#include "support/process_stats.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <filesystem>
#include <fstream>
#include <string>
#endif

namespace testing_support {

#ifdef _WIN32

long open_handles() {
  DWORD n = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &n) ? static_cast<long>(n) : -1;
}

long long bytes_read() {
  IO_COUNTERS io{};
  if (!GetProcessIoCounters(GetCurrentProcess(), &io)) return -1;
  return static_cast<long long>(io.ReadTransferCount);
}

namespace {
PROCESS_MEMORY_COUNTERS memory() {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  // A failed query is cleared to zeros, so both memory figures then read 0 rather than -1.
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m)) m = {};
  return m;
}
}  // namespace

long resident_kib() { return static_cast<long>(memory().WorkingSetSize / 1024); }
long peak_resident_kib() { return static_cast<long>(memory().PeakWorkingSetSize / 1024); }

#else

long open_handles() {
  long n = 0;
  // The iterator's own descriptor on the directory is open during the walk and is counted too;
  // differences between two calls are not affected.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long long bytes_read() {
  std::ifstream in("/proc/self/io");
  std::string name;
  long long value = -1;
  while (in >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

namespace {
long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  const std::string want = std::string(field) + ":";
  std::string line;
  // For a line such as "VmRSS:   5120 kB" the name and colon must stand at the start; stol skips
  // the blanks, stops before "kB" and gives 5120.
  while (std::getline(f, line))
    if (line.rfind(want, 0) == 0) return std::stol(line.substr(want.size()));
  return -1;
}
}  // namespace

long resident_kib() { return status_kib("VmRSS"); }
long peak_resident_kib() { return status_kib("VmHWM"); }

#endif

}  // namespace testing_support
