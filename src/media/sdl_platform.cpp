#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "media/helper_process.h"
#include "media/platform.h"

namespace media {
namespace {

#ifndef _WIN32
// More than any path, more than any number anyone would paste.
constexpr std::size_t kMaxPathBytes = 64 * 1024;
constexpr std::size_t kMaxClipboardBytes = 16 * 1024 * 1024;
// The helper itself gives up on a silent clipboard owner after a second; this
// also covers its start on a busy machine.
constexpr std::chrono::milliseconds kPasteDeadline{1500};
#endif

struct SdlFree {
  void operator()(char* p) const { SDL_free(p); }
};

std::vector<Event> drain(std::vector<SDL_Event>& raw) {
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

#ifndef _WIN32
// Notes, as SDL gathers events, that the window was uncovered.
int note_expose(void* exposed, SDL_Event* e) {
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_EXPOSED) *static_cast<bool*>(exposed) = true;
  return 1;
}

// While it lives, note_expose watches SDL's events.
struct ExposeWatch {
  explicit ExposeWatch(bool* exposed) : exposed_(exposed) { SDL_AddEventWatch(note_expose, exposed_); }
  ~ExposeWatch() { SDL_DelEventWatch(note_expose, exposed_); }
  ExposeWatch(const ExposeWatch&) = delete;
  ExposeWatch& operator=(const ExposeWatch&) = delete;
  bool* exposed_;
};
#endif

}  // namespace

// The Windows forms of these are in sdl_platform_win.cpp.
#ifndef _WIN32
std::string default_helper_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "leapwick-gtk-helper";
  std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "leapwick-gtk-helper";
}

SdlPlatform::SdlPlatform(SDL_Window* window, std::string helper_path)
    : window_(window), helper_(std::move(helper_path)), home_(window_home(window)) {
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
  survive_x_errors(home_);
}

HelperOptions SdlPlatform::helper_options(std::size_t max_bytes) {
  HelperOptions o;
  o.max_bytes = max_bytes;
  o.env = helper_environment(home_);
  o.while_waiting = [this] { keep_answering(); };
  // On X11 the wait sleeps until the display has something for the window.
  o.wake_fd = home_.x11_fd;
  return o;
}

void SdlPlatform::keep_answering() {
  // Pumping answers the window manager's pings (_NET_WM_PING) and leaves every
  // event in SDL's queue, so the screen handles them afterwards, in order.
  SDL_PumpEvents();
  if (exposed_) {
    exposed_ = false;
    SDL_UpdateWindowSurface(window_);  // the surface still holds the screen last drawn
    // Presenting waits on the display, which may queue events meanwhile: take
    // them too, before the wait sleeps on the connection again.
    SDL_PumpEvents();
  }
}
#endif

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

#ifndef _WIN32

std::string SdlPlatform::open_file_dialog() {
  std::vector<std::string> args{"pick"};
  for (std::string& a : helper_pick_args(home_)) args.push_back(std::move(a));
  HelperResult r;
  {
    ExposeWatch watch(&exposed_);
    // No deadline: the player takes as long as they like.
    r = run_helper(helper_, args, helper_options(kMaxPathBytes));
  }
  if (!r.complete && r.exit_code < 0)
    std::fprintf(stderr, "leapwick: the file dialog could not be shown (%s)\n", helper_.c_str());
  // The dialog had the keyboard; hand it back to the game window.
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  // The path counts once the helper has closed its output, even if it was
  // ended afterwards while tidying up; it prints nothing on a cancel.
  if (!r.complete || r.truncated) return {};
  return r.out;
}

std::optional<std::string> SdlPlatform::clipboard_utf8() {
  if (home_.kind == WindowHome::Kind::wayland) {
    // Natively on Wayland only the focused window may read the clipboard, and
    // that is the game's, not the helper's. SDL asks for
    // "text/plain;charset=utf-8" but hands the bytes over as a C string, so a
    // paste there ends at the first NUL instead of leaving it out.
    if (!SDL_HasClipboardText()) return std::nullopt;
    const std::unique_ptr<char, SdlFree> text(SDL_GetClipboardText());
    if (!text) return std::nullopt;
    return std::string(text.get());
  }
  HelperOptions o = helper_options(kMaxClipboardBytes);
  o.deadline = kPasteDeadline;
  HelperResult r;
  {
    ExposeWatch watch(&exposed_);
    r = run_helper(helper_, {"paste"}, o);
  }
  if (r.timed_out || r.exit_code == 3)
    std::fprintf(stderr, "leapwick: the clipboard's owner did not answer; nothing pasted\n");
  else if (r.exit_code < 0)
    std::fprintf(stderr, "leapwick: the clipboard could not be read (%s)\n", helper_.c_str());
  if (!r.complete || r.exit_code != 0 || r.truncated) return std::nullopt;
  return r.out;
}

#endif

}  // namespace media
