#pragma once
// Running a program of ours (no shell) and reading what it prints.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct HelperResult {
  int exit_code = -1;   // -1 when it could not run or did not exit normally
  std::string out;      // its standard output, at most the asked limit
  bool truncated = false;
};

// Start program with args, its stdin from /dev/null and stderr shared with
// ours; read its stdout (up to max_bytes; beyond that it is stopped) and wait
// for it to end.
HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, std::size_t max_bytes);

}  // namespace media
