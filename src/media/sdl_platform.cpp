#include "media/sdl_platform.h"

#include <memory>
#include <stdexcept>
#include <thread>

namespace media {

SdlPlatform::SdlPlatform(SDL_Window* window) : window_(window) {
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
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
  using namespace std::chrono;
  const auto due = clock.last + duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
  if (steady_clock::now() < due) std::this_thread::sleep_until(due);
  clock.last = steady_clock::now();
}

void SdlPlatform::sleep_seconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& current_platform() {
  if (!g_current) throw std::logic_error("no platform registered");
  return *g_current;
}

void set_current_platform(Platform* p) { g_current = p; }

}  // namespace media
