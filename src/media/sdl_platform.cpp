#include <unistd.h>

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "media/helper_process.h"
#include "media/platform.h"

namespace media {
namespace {

// More than any path, more than any number anyone would paste.
constexpr std::size_t kMaxPathBytes = 64 * 1024;
constexpr std::size_t kMaxClipboardBytes = 16 * 1024 * 1024;

std::vector<Event> drain(std::vector<SDL_Event>& raw) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) raw.push_back(e);
  return translate(raw);
}

}  // namespace

std::string default_helper_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "leapwick-gtk-helper";
  std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "leapwick-gtk-helper";
}

SdlPlatform::SdlPlatform(SDL_Window* window, std::string helper_path)
    : window_(window), helper_(std::move(helper_path)) {}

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

namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& current_platform() {
  if (!g_current) throw std::logic_error("no platform registered");
  return *g_current;
}

void set_current_platform(Platform* p) { g_current = p; }

void SdlPlatform::present(SDL_Surface*) { SDL_UpdateWindowSurface(window_); }

void SdlPlatform::wait_frame(FrameClock& clock, int framerate) {
  using namespace std::chrono;
  const auto due = clock.last + duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
  if (steady_clock::now() < due) std::this_thread::sleep_until(due);
  clock.last = steady_clock::now();
}

void SdlPlatform::sleep_seconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

std::string SdlPlatform::open_file_dialog() {
  const HelperResult r = run_helper(helper_, {"pick"}, kMaxPathBytes);
  if (r.exit_code < 0) std::fprintf(stderr, "leapwick: the file dialog could not be shown (%s)\n", helper_.c_str());
  // The dialog had the keyboard; hand it back to the game window.
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  if (r.exit_code != 0 || r.truncated) return {};
  return r.out;
}

std::optional<std::string> SdlPlatform::clipboard_utf8() {
  const HelperResult r = run_helper(helper_, {"paste"}, kMaxClipboardBytes);
  if (r.exit_code < 0) std::fprintf(stderr, "leapwick: the clipboard could not be read (%s)\n", helper_.c_str());
  if (r.exit_code != 0 || r.truncated) return std::nullopt;
  return r.out;
}

}  // namespace media
