#include "media/fatal.h"

#include <emscripten.h>

#include <cstdio>

namespace media {
namespace {

EM_JS(void, page_tell_fatal, (const char* line), { Module['leapwick'].fatal(UTF8ToString(line)); });

}  // namespace

// In the browser's console, and in words on the page, where the player looks.
void tell_fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  page_tell_fatal(line.c_str());
}

}  // namespace media
