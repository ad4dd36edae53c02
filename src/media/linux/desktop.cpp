#include "media/desktop.h"
#include "media/linux/window_home.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace media {

DriverPlan plan_video_driver(const char* sdl_videodriver, const char* display) {
  DriverPlan plan;
  if (!sdl_videodriver || strcasecmp(sdl_videodriver, "wayland") != 0) return plan;
  if (!display || !*display) return plan;
  plan.driver = "x11";
  plan.note = std::string("SDL_VIDEODRIVER=wayland: running on XWayland (DISPLAY=") + display +
              "), where the file dialog belongs to the game window and a paste keeps every character";
  return plan;
}

const char* framebuffer_acceleration_for(const char* driver) {
  return driver && std::strcmp(driver, "wayland") == 0 ? "1" : "0";
}

WindowHome window_home(SDL_Window* window) {
  WindowHome home;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info)) return home;
  if (info.subsystem == SDL_SYSWM_X11) {
    home.kind = WindowHome::Kind::x11;
    if (const char* name = XDisplayString(info.info.x11.display)) home.x11_display = name;
    home.x11_window = info.info.x11.window;
    home.x11_fd = ConnectionNumber(info.info.x11.display);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    home.kind = WindowHome::Kind::wayland;
  }
  return home;
}

std::vector<std::string> helper_pick_args(const WindowHome& home) {
  if (home.kind != WindowHome::Kind::x11 || home.x11_window == 0) return {};
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", home.x11_window);
  return {"--parent-x11", id};
}

std::vector<std::string> helper_environment(const WindowHome& home) {
  switch (home.kind) {
    case WindowHome::Kind::x11:
      // GTK would prefer Wayland in a Wayland session; the clipboard and the
      // game window are on this X display.
      if (home.x11_display.empty()) return {"GDK_BACKEND=x11"};
      return {"GDK_BACKEND=x11", "DISPLAY=" + home.x11_display};
    case WindowHome::Kind::wayland:
      return {"GDK_BACKEND=wayland"};
    case WindowHome::Kind::other:
      break;
  }
  return {};
}

bool x_error_worth_telling(int error_code, int request_code) {
  return !(error_code == BadWindow && request_code == X_SendEvent);
}

namespace {

int g_x_errors = 0;
constexpr int kMaxLoggedXErrors = 20;

// Xlib calls this instead of ending the process. It must not talk to the
// server: the texts come from Xlib's local tables.
int log_x_error(Display* display, XErrorEvent* e) {
  if (!x_error_worth_telling(e->error_code, e->request_code)) return 0;
  ++g_x_errors;
  if (g_x_errors > kMaxLoggedXErrors) return 0;
  char what[160] = "";
  char request[80] = "";
  char number[16];
  XGetErrorText(display, e->error_code, what, sizeof what);
  std::snprintf(number, sizeof number, "%d", e->request_code);
  XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
  std::fprintf(stderr, "leapwick: X error %s from %s (resource 0x%lx); playing on%s\n", what, request, e->resourceid,
               g_x_errors == kMaxLoggedXErrors ? "; further X errors are not logged" : "");
  return 0;
}

}  // namespace

void survive_x_errors(const WindowHome& home) {
  // Xlib's handler is one for the whole process. SDL sets its own for a moment
  // around some calls and then puts back the one it found, which is now ours.
  if (home.kind == WindowHome::Kind::x11) survive_x_errors();
}

void survive_x_errors() { XSetErrorHandler(log_x_error); }

void enter_game_folder() {}

}  // namespace media
