#pragma once
// What every system's platform does the same way through SDL: events, keys,
// the mouse, presenting the window surface and the frame clock. Each system's
// folder derives its platform from this and adds the file dialog and the
// clipboard (and whatever its waits need of their own).
#include <SDL.h>

#include <chrono>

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

// The desktop frame wait on a given time source: sleeps until 1/framerate s
// after the end of the clock's last wait (not at all when that time has
// passed, and a late frame is not made up for), then marks the end of this
// wait as now() tells it. SdlPlatform::wait_frame runs it on the steady clock
// and the thread's own sleep.
template <class Now, class SleepUntil>
void wait_frame_on(FrameClock& clock, int framerate, Now now, SleepUntil sleep_until) {
  using namespace std::chrono;
  const auto due = clock.last + duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
  if (now() < due) sleep_until(due);
  clock.last = now();
}

// Frees what SDL allocated for us (clipboard text, drop names).
struct SdlFree {
  void operator()(char* p) const { SDL_free(p); }
};

}  // namespace media
