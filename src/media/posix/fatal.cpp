#include "media/fatal.h"

#include <cstdio>

namespace media {

// Started from a terminal or a desktop's launcher, stderr is where a failure
// is seen (or logged, by the desktop's session).
void tell_fatal(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace media
