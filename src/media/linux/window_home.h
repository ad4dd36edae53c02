#pragma once
// Where the game window lives on Linux (X11, XWayland or native Wayland) and
// what follows from that: how the GTK helper reaches the same display, and X
// errors that must not end the game. Xlib stays inside linux/desktop.cpp.
#include <SDL.h>

#include <string>
#include <vector>

namespace media {

// What the helper needs to know of the game window.
struct WindowHome {
  enum class Kind { x11, wayland, other };
  Kind kind = Kind::other;
  std::string x11_display;     // x11: the display name the game opened, as DISPLAY
  unsigned long x11_window = 0;  // x11: the game window's id
  int x11_fd = -1;  // x11: SDL's connection to the display, readable when events arrive
};
WindowHome window_home(SDL_Window* window);

// The helper's command line after its mode, and the environment entries that
// put it on the game's display.
std::vector<std::string> helper_pick_args(const WindowHome& home);
std::vector<std::string> helper_environment(const WindowHome& home);

// survive_x_errors (desktop.h) once SDL has opened the window, on the display
// it uses; does nothing off X11.
void survive_x_errors(const WindowHome& home);

// Whether an X error (its error and request codes) gets its line. A message
// sent to a window that is gone by the time the server reads it does not: the
// drag source or clipboard requestor that quit, or SDL's wake-up to the game's
// own window, sent on its second connection just before the window closed at
// the end. Nobody is left to read it and nothing was lost.
bool x_error_worth_telling(int error_code, int request_code);

}  // namespace media
