#include "media/sdl_platform.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace media {

SdlPlatform::SdlPlatform(SDL_Window* window) : window_(window) {
  seen_.buttons = SDL_GetMouseState(&seen_.x, &seen_.y);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
  // The click that brings the window back to the front counts: a player who
  // switched away and clicks the entry box (or the restart button) once means
  // it. SDL drops that click otherwise: on Windows always, on X11 when it comes
  // within 10 ms of the focus, as it does under a click-to-focus window manager.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

namespace {

bool left_button(const SDL_Event& e, Uint32 type) { return e.type == type && e.button.button == SDL_BUTTON_LEFT; }

// The text SDL allocated for a drop event (nullptr for any other event).
char* drop_text(const SDL_Event& e) {
  const bool drop = e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT || e.type == SDL_DROPBEGIN ||
                    e.type == SDL_DROPCOMPLETE;
  return drop ? e.drop.file : nullptr;
}

// The mouse as it is after event e, from m as it was before.
void follow(MouseState& m, const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      m.x = e.motion.x;
      m.y = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      m.x = e.button.x;
      m.y = e.button.y;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        m.buttons |= SDL_BUTTON(e.button.button);
      else
        m.buttons &= ~SDL_BUTTON(e.button.button);
      break;
    default:
      break;
  }
}

}  // namespace

SdlPlatform::~SdlPlatform() {
  // What was kept back and never taken: SDL's drop texts go with it.
  for (const SDL_Event& r : kept_back_) SDL_free(drop_text(r));
}

std::vector<Event> SdlPlatform::drain(std::vector<SDL_Event>& raw) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) raw.push_back(e);
  raw.insert(raw.begin(), kept_back_.begin(), kept_back_.end());
  kept_back_.clear();
  const bool before_given = std::exchange(at_press_, false);
  // Where the batch ends: before a change of the left button that is not its
  // first event, right after a press that is its first event, and before a
  // press at its start whose batch before it has not been given (this batch,
  // then, is that one, and empty).
  const bool starts_with_press = !raw.empty() && left_button(raw[0], SDL_MOUSEBUTTONDOWN);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const bool press = left_button(raw[i], SDL_MOUSEBUTTONDOWN);
    const bool change = press || left_button(raw[i], SDL_MOUSEBUTTONUP);
    const bool ends_here = i == 0 ? press && !before_given : change || starts_with_press;
    if (!ends_here) continue;
    kept_back_.assign(raw.begin() + static_cast<std::ptrdiff_t>(i), raw.end());
    raw.resize(i);
    at_press_ = press;
    break;
  }
  for (const SDL_Event& r : raw) follow(seen_, r);
  // SDL hands each drop's text to us; it goes once the events are translated.
  std::vector<std::unique_ptr<char, SdlFree>> drop_texts;
  for (const SDL_Event& r : raw)
    if (char* text = drop_text(r)) drop_texts.emplace_back(text);
  return translate(raw);
}

std::vector<Event> SdlPlatform::take_events() {
  std::vector<SDL_Event> raw;
  return drain(raw);
}

std::vector<Event> SdlPlatform::wait_events() {
  std::vector<SDL_Event> raw;
  SDL_Event e;
  // Nothing changes on screen while no event comes, so sleep in SDL until one
  // does (unless some were kept back from the last batch).
  if (kept_back_.empty() && SDL_WaitEvent(&e)) raw.push_back(e);
  return drain(raw);
}

KeySnapshot SdlPlatform::key_snapshot() { return KeySnapshot::from_keyboard(); }

MouseState SdlPlatform::mouse() { return seen_; }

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

ExposeWatch::ExposeWatch(SDL_Window* window, When when) : window_(window), when_(when) {
  SDL_AddEventWatch(noticed, this);
}

ExposeWatch::~ExposeWatch() { SDL_DelEventWatch(noticed, this); }

int ExposeWatch::noticed(void* self, SDL_Event* e) {
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_EXPOSED) {
    auto* watch = static_cast<ExposeWatch*>(self);
    watch->exposed_ = true;
    if (watch->when_ == When::at_once) watch->show_if_exposed();
  }
  return 1;
}

bool ExposeWatch::show_if_exposed() {
  if (!exposed_) return false;
  exposed_ = false;
  SDL_UpdateWindowSurface(window_);
  return true;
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
