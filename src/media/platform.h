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
  // The events that came since the last batch, in order, as far as the
  // batch goes, without waiting (possibly none). The buttons look at the
  // mouse once for each event a screen takes (or once a pass), so a batch is
  // cut where the left button changes, and the button is the same for all
  // of its events: a batch ends before each press and each release of the
  // left button, and a press is a batch of its own. The events before a
  // press are a batch of their own too, with the button up, even when there
  // are none: a screen that takes the press sees the button up first, so a
  // latch left set by a screen before it (the restart button's) clears, and
  // the click counts. Every click is seen once, in its place among the keys;
  // two quick clicks are two clicks, the second after what the first opened.
  virtual std::vector<Event> take_events() = 0;
  // Wait until at least one event is pending, then take a batch as above
  // (which may be the empty one before a press).
  virtual std::vector<Event> wait_events() = 0;
  virtual KeySnapshot key_snapshot() = 0;
  // The pointer in window pixels and the mouse buttons held, as the events
  // of the batches taken so far leave them (not as they are now, with
  // events still to come).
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
