#pragma once
// What the game asks of the desktop before and around its window: which video
// driver to ask SDL for, how to present frames, the folder of its own files,
// and window-system errors that must not end the game. Each system's folder
// answers for itself.
#include <string>

namespace media {

// The video driver to ask SDL for, decided from the environment before SDL starts.
struct DriverPlan {
  std::string driver;  // empty: leave SDL's own choice (and SDL_VIDEODRIVER) alone
  std::string note;    // one line for stderr when the plan departs from what was asked
};

// On Linux, SDL_VIDEODRIVER=wayland with an X server at hand (XWayland) moves
// the game onto X11: there the file dialog can be made the game window's own,
// and a paste keeps every byte (SDL's Wayland clipboard cuts at the first
// NUL). With no DISPLAY the game runs natively on Wayland. Elsewhere SDL's
// own choice stands.
DriverPlan plan_video_driver(const char* sdl_videodriver, const char* display);

// SDL_HINT_FRAMEBUFFER_ACCELERATION for the driver SDL runs. "0" presents the
// window surface directly, which on X11 costs a fraction of the CPU and memory
// of SDL's OpenGL texture where there is no GPU; SDL's Wayland driver has no
// such surface, so there the texture path is kept ("1").
const char* framebuffer_acceleration_for(const char* driver);

// On X11, from now on an X error (a drag source, clipboard owner or window
// manager that vanished mid-conversation) is logged in one line and the game
// goes on, instead of Xlib's default of ending the process. Called before SDL
// starts: SDL keeps the handler it finds and puts it back before it closes its
// X connections, so an error reported as SDL closes them (such as a wake-up
// SDL sent to the window just closed) does not end the game with status 1
// either. Nothing to do elsewhere.
void survive_x_errors();

// Make the folder of the game's own pictures and font the working directory.
// On Windows that is the executable's folder, wherever the game is installed;
// on Linux the launcher starts the game there, so this does nothing.
void enter_game_folder();

}  // namespace media
