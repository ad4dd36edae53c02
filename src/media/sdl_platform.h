#pragma once
// What every system's platform does the same way through SDL: events, keys,
// the mouse, presenting the window surface and the frame clock. Each system's
// folder derives its platform from this and adds the file dialog and the
// clipboard (and whatever its waits need of their own).
#include <SDL.h>

#include "media/platform.h"

namespace media {

class SdlPlatform : public Platform {
 public:
  // Takes files dropped on the window (not dropped text).
  explicit SdlPlatform(SDL_Window* window);
  std::vector<Event> take_events() override;
  std::vector<Event> wait_events() override;
  KeySnapshot key_snapshot() override;
  MouseState mouse() override;
  void present(SDL_Surface* win) override;
  void wait_frame(FrameClock& clock, int framerate) override;
  void sleep_seconds(int seconds) override;

 protected:
  // Every event SDL has queued after those already in raw, translated.
  static std::vector<Event> drain(std::vector<SDL_Event>& raw);

  SDL_Window* window_;
};

// Frees what SDL allocated for us (clipboard text, drop names).
struct SdlFree {
  void operator()(char* p) const { SDL_free(p); }
};

}  // namespace media
