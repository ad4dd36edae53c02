#pragma once
// Where the game window lives (X11, XWayland or native Wayland) and what
// follows from that: which video driver to ask SDL for, how to present frames,
// how the GTK helper reaches the same display, and X errors that must not end
// the game. Xlib stays inside desktop.cpp.
#include <SDL.h>

#include <string>
#include <vector>

namespace media {

// The video driver to ask SDL for, decided from the environment before SDL starts.
struct DriverPlan {
  std::string driver;  // empty: leave SDL's own choice (and SDL_VIDEODRIVER) alone
  std::string note;    // one line for stderr when the plan departs from what was asked
};

// SDL_VIDEODRIVER=wayland with an X server at hand (XWayland) moves the game
// onto X11: there the file dialog can be made the game window's own, and a
// paste keeps every byte (SDL's Wayland clipboard cuts at the first NUL). With
// no DISPLAY the game runs natively on Wayland.
DriverPlan plan_video_driver(const char* sdl_videodriver, const char* display);

// SDL_HINT_FRAMEBUFFER_ACCELERATION for the driver SDL runs. "0" presents the
// window surface directly, which on X11 costs a fraction of the CPU and memory
// of SDL's OpenGL texture where there is no GPU; SDL's Wayland driver has no
// such surface, so there the texture path is kept ("1").
const char* framebuffer_acceleration_for(const char* driver);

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

// From now on an X error (a drag source, clipboard owner or window manager
// that vanished mid-conversation) is logged in one line and the game goes on,
// instead of Xlib's default of ending the process. Call after SDL has opened
// the window. Does nothing off X11.
void survive_x_errors(const WindowHome& home);
// The same, whatever the window system, before SDL starts. SDL keeps the
// handler it finds when it starts and puts it back before it closes its X
// connections; with ours in place first, an error reported as SDL closes them
// (such as a wake-up SDL sent to the window just closed) does not end the game
// with status 1 either.
void survive_x_errors();

// Make the folder of the game's own pictures and font the working directory.
// On Windows that is the executable's folder, wherever the game is installed;
// on Linux the launcher starts the game there, so this does nothing.
void enter_game_folder();

// Whether an X error (its error and request codes) gets its line. A message
// sent to a window that is gone by the time the server reads it does not: the
// drag source or clipboard requestor that quit, or SDL's wake-up to the game's
// own window, sent on its second connection just before the window closed at
// the end. Nobody is left to read it and nothing was lost.
bool x_error_worth_telling(int error_code, int request_code);

}  // namespace media
