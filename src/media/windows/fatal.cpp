#include "media/fatal.h"

#include <windows.h>

#include <cstdio>

#include "media/windows/wide.h"

namespace media {

// The game is a windowed program: started from the Start menu or Explorer it
// has no console, and stderr reaches no one. The box comes to the front even
// though the game's own window has gone by now.
void tell_fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, widen(line).c_str(), widen(kGameCaption).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace media
