#include "media/sdl_platform.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

namespace media {

SdlPlatform::SdlPlatform(SDL_Window* window) : window_(window) {
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
  // The click that brings the window back to the front counts: a player who
  // switched away and clicks the entry box (or the restart button) once means
  // it. SDL drops that click otherwise: on Windows always, on X11 when it comes
  // within 10 ms of the focus, as it does under a click-to-focus window manager.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

std::vector<Event> SdlPlatform::drain(std::vector<SDL_Event>& raw) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) raw.push_back(e);
  // SDL hands each drop's text to us; it goes once the events are translated.
  std::vector<std::unique_ptr<char, SdlFree>> drop_texts;
  for (const SDL_Event& r : raw)
    if ((r.type == SDL_DROPFILE || r.type == SDL_DROPTEXT || r.type == SDL_DROPBEGIN || r.type == SDL_DROPCOMPLETE) &&
        r.drop.file)
      drop_texts.emplace_back(r.drop.file);
  return translate(raw);
}

std::vector<Event> SdlPlatform::take_events() {
  std::vector<SDL_Event> raw;
  return drain(raw);
}

std::vector<Event> SdlPlatform::wait_events() {
  std::vector<SDL_Event> raw;
  SDL_Event e;
  // Nothing changes on screen while no event comes, so sleep in SDL until one does.
  if (SDL_WaitEvent(&e)) raw.push_back(e);
  return drain(raw);
}

KeySnapshot SdlPlatform::key_snapshot() { return KeySnapshot::from_keyboard(); }

MouseState SdlPlatform::mouse() {
  MouseState m;
  m.buttons = SDL_GetMouseState(&m.x, &m.y);
  return m;
}

void SdlPlatform::present(SDL_Surface*) { SDL_UpdateWindowSurface(window_); }

void SdlPlatform::wait_frame(FrameClock& clock, int framerate) {
  wait_frame_on(
      clock, framerate, [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::steady_clock::time_point due) { std::this_thread::sleep_until(due); });
}

void SdlPlatform::sleep_seconds(int seconds) {
  // The window keeps answering meanwhile: pumping answers the window manager's
  // pings and, on Windows, the system's messages (a window that looks at none
  // for 5 s is marked "Not Responding", and under Wine the frame just
  // presented reaches the screen only when the messages are looked at). Every
  // event stays queued for the screen that takes events next.
  using namespace std::chrono;
  constexpr milliseconds kPumpEvery{20};
  const auto until = steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    SDL_PumpEvents();
    const auto now = steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, kPumpEvery));
  }
}

namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& current_platform() {
  if (!g_current) throw std::logic_error("no platform registered");
  return *g_current;
}

void set_current_platform(Platform* p) { g_current = p; }

}  // namespace media
