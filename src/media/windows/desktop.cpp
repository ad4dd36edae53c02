// The Windows forms of desktop.h: one window system, no X, no XWayland.
#include <windows.h>

#include "media/desktop.h"
#include "media/windows/wide.h"

namespace media {

DriverPlan plan_video_driver(const char*, const char*) { return {}; }

// The window surface goes to the screen through GDI, as on X11 without a texture.
const char* framebuffer_acceleration_for(const char*) { return "0"; }

void survive_x_errors() {}

void enter_game_folder() {
  // Started from the Start menu, a shortcut, Explorer or a terminal anywhere.
  const std::string folder = executable_folder();
  if (!folder.empty()) SetCurrentDirectoryW(widen(folder).c_str());
}

}  // namespace media
