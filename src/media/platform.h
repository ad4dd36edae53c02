#pragma once
// The one door between the game and the machine: events, the held keys, the
// mouse, presenting frames, waiting, the file dialog and the clipboard. The
// real one comes from make_platform, in the folder of the system the game is
// built for (linux/, windows/, web/); tests script their own. The screens
// reach it through the Game they run; the game objects, which hold no Game,
// ask the current platform (main registers the real one, a test its fake).
#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/geometry.h"
#include "media/input.h"

namespace media {

// A frame clock: remembers when its last wait ended.
struct FrameClock {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Every pending event, in order, without waiting (possibly none).
  virtual std::vector<Event> take_events() = 0;
  // Wait until at least one event is pending, then take every pending event.
  virtual std::vector<Event> wait_events() = 0;
  virtual KeySnapshot key_snapshot() = 0;
  // The pointer in window pixels and the mouse buttons held now.
  virtual MouseState mouse() = 0;
  // Show the window surface's content.
  virtual void present(SDL_Surface* win) = 0;
  // Wait out the rest of the frame: 1/framerate s after the end of the clock's last wait.
  virtual void wait_frame(FrameClock& clock, int framerate) = 0;
  virtual void sleep_seconds(int seconds) = 0;
  // The native file-open dialog: the chosen path, or "" when cancelled or impossible.
  virtual std::string open_file_dialog() = 0;
  // The clipboard's content as "text/plain;charset=utf-8" bytes; nothing when it has none.
  virtual std::optional<std::string> clipboard_utf8() = 0;
  // Where the player types on the screen shown now, in window pixels (nothing:
  // no place to type). A system whose keyboard comes up on the screen opens it
  // for a press there; elsewhere this does nothing.
  virtual void text_box(std::optional<Rect> where) { (void)where; }
  // The game's picture comes from the file at path from now on ("" for none).
  // A platform that hands the game files of its own (the page's picked and
  // dropped files) may let go of those it handed before; elsewhere nothing to do.
  virtual void picture_from(const std::string& /*path*/) {}
};

// The real platform for the game window, on the system the game was built
// for. It also accepts files dropped on the window.
std::unique_ptr<Platform> make_platform(SDL_Window* window);

// The platform the game objects ask; throws std::logic_error when none is registered.
Platform& current_platform();
// Register p as the current platform (nullptr: none). The caller keeps p alive meanwhile.
void set_current_platform(Platform* p);

}  // namespace media
