#pragma once
// What every system's platform does the same way through SDL: events, keys,
// the mouse, presenting the window surface and the frame clock. Each system's
// folder derives its platform from this and adds the file dialog and the
// clipboard (and whatever its waits need of their own).
#include <SDL.h>

#include <chrono>
#include <cstddef>

#include "media/platform.h"

namespace media {

// A paste from the desktop's clipboard: more than any number anyone would
// paste is refused, and an owner that has not answered by the deadline is
// given up on (the window answering meanwhile, its events kept queued).
inline constexpr std::size_t kMaxClipboardBytes = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kPasteDeadline{1500};

class SdlPlatform : public Platform {
 public:
  // Takes files dropped on the window (not dropped text).
  explicit SdlPlatform(SDL_Window* window);
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;
  std::vector<Event> take_events() override;
  std::vector<Event> wait_events() override;
  KeySnapshot key_snapshot() override;
  MouseState mouse() override;
  void present(SDL_Surface* win) override;
  void wait_frame(FrameClock& clock, int framerate) override;
  void sleep_seconds(int seconds) override;

 protected:
  // The events kept back from the last batch, then every event SDL has queued
  // after those already in raw, as far as the batch goes (see platform.h),
  // translated; the mouse from then on as those events leave it.
  std::vector<Event> drain(std::vector<SDL_Event>& raw);
  // Whether events are kept back for the next batch (which then comes at once).
  bool keeping_back() const { return !kept_back_.empty(); }

  SDL_Window* window_;

 private:
  // The buttons look at the mouse when they are drawn, one drawing for each
  // event taken, and SDL takes in whatever the system has for the window at
  // each pump: a press and its release can come in together (a window busy
  // when they came, as after the error screen's pause; a quick click on a
  // loaded machine), with keys before and after them. SDL's own mouse is then
  // already as the last of them left it, for the drawings of the first. So
  // the mouse told is the one the events handed out so far leave, and the
  // batches are cut where the left button changes (platform.h).
  MouseState seen_;
  std::vector<SDL_Event> kept_back_;
  // Whether kept_back_ begins with a left press whose batch before it was given.
  bool at_press_ = false;
};

// While it lives, the window being uncovered is noticed, and the screen last
// drawn, which the window surface still holds, is shown again: for the waits
// in which no screen takes events (the file dialog, a paste). at_once shows it
// from inside the event's delivery, as a dialog's own message loop delivers it
// on Windows; at_next_pump leaves it to the waiter's next show_if_exposed, out
// of SDL's event pump.
class ExposeWatch {
 public:
  enum class When { at_once, at_next_pump };
  ExposeWatch(SDL_Window* window, When when);
  ~ExposeWatch();
  ExposeWatch(const ExposeWatch&) = delete;
  ExposeWatch& operator=(const ExposeWatch&) = delete;
  // Shows the screen again if the window was uncovered since it was last
  // shown; whether it did.
  bool show_if_exposed();

 private:
  static int noticed(void* self, SDL_Event* e);
  SDL_Window* window_;
  When when_;
  bool exposed_ = false;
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
