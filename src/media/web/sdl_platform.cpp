// The platform in a web page (built with emscripten, run with Asyncify so the
// game's loops can wait): SDL's event queue, keyboard, mouse and window
// surface as everywhere, and the waits, the file chooser, paste and drop done
// by the page (page.js). A browser gives a page no blocking calls; each wait
// here hands control back to the browser until the page wakes the game, so a
// waiting game costs what an idle page does.
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/sdl_platform.h"

namespace {

// What the page pasted with the last Ctrl+V: text/plain as UTF-8, or nothing
// when the clipboard held no text.
std::optional<std::string> g_pasted;

}  // namespace

extern "C" {

// The page saw Ctrl+V on the canvas and the browser's paste that followed it
// (has_text 0: no text, or no paste came): the key press goes to the game,
// which asks for the clipboard's content next.
EMSCRIPTEN_KEEPALIVE void leapwick_paste(const char* utf8, int bytes, int has_text) {
  if (has_text && utf8 && bytes >= 0)
    g_pasted = std::string(utf8, static_cast<std::size_t>(bytes));
  else
    g_pasted.reset();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_V;
  e.key.keysym.sym = SDLK_v;
  e.key.keysym.mod = static_cast<Uint16>(KMOD_LCTRL);
  e.key.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
  SDL_PushEvent(&e);
}

// A file dropped on the page, now in the in-memory file system at path (read
// from the player's file only as the game reads it): the same event as a file
// dropped on the desktop's window.
EMSCRIPTEN_KEEPALIVE void leapwick_dropped(const char* path) {
  if (!path) return;
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.file = SDL_strdup(path);
  if (!e.drop.file) return;
  e.drop.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
  // On success SDL's queue owns the text (the platform frees it once taken).
  if (SDL_PushEvent(&e) != 1) SDL_free(e.drop.file);
}

}  // extern "C"

namespace media {
namespace {

EM_ASYNC_JS(void, page_wait_for_input, (), { await Module['leapwick'].waitForInput(); });

EM_ASYNC_JS(void, page_wait_for_frame, (double remaining_ms, double frame_ms),
            { await Module['leapwick'].waitForFrame(remaining_ms, frame_ms); });

EM_ASYNC_JS(void, page_give_turn, (), { await Module['leapwick'].giveTurn(); });

EM_ASYNC_JS(void, page_sleep, (double ms), { await Module['leapwick'].sleep(ms); });

EM_ASYNC_JS(char*, page_choose_file, (), { return await Module['leapwick'].chooseFile(); });

EM_JS(void, page_forget_file, (const char* path), { Module['leapwick'].forgetFile(UTF8ToString(path)); });

struct MallocFree {
  void operator()(char* p) const { std::free(p); }
};

// The longest the game keeps the browser from its own work (input, drawing)
// where it would not wait on the desktop: the game-over screen's passes until
// it settles run back to back.
constexpr std::chrono::milliseconds kLongestTurn{10};
// A game frame late by less than this is made up for at once, before the next
// animation frame (at most kMostFramesAtOnce game frames to one animation
// frame); later than that (a tab hidden for a while, a stall), play goes on
// from now.
constexpr int kMostFramesBehind = 6;
constexpr int kMostFramesAtOnce = 4;

class WebPlatform final : public SdlPlatform {
 public:
  explicit WebPlatform(SDL_Window* window) : SdlPlatform(window) {}

  std::vector<Event> take_events() override {
    forget_handed_files();
    if (std::chrono::steady_clock::now() - last_turn_ >= kLongestTurn) {
      page_give_turn();
      turned();
    }
    return note_drops(SdlPlatform::take_events());
  }

  // Sleeps in the browser until the page sees input, then takes what SDL queued.
  std::vector<Event> wait_events() override {
    forget_handed_files();
    for (;;) {
      std::vector<Event> events = note_drops(SdlPlatform::take_events());
      if (!events.empty()) return events;
      page_wait_for_input();
      turned();
    }
  }

  // A game frame goes at the first animation frame at or after its due time
  // (see page.js), so a 120 Hz display still gets 60 game frames a second. A
  // frame whose time has already come when it is asked for (the display's
  // animation frames come at 50 Hz, or 30 Hz in a power-saving browser) runs
  // at once (its present is a copy into the canvas, about a millisecond;
  // the browser shows the last one): 60 game frames a second whatever the
  // display's rate, never more.
  void wait_frame(FrameClock& clock, int framerate) override {
    using namespace std::chrono;
    const auto frame = duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
    const auto due = clock.last + frame;
    const auto now = steady_clock::now();
    if (now >= due && now - due < kMostFramesBehind * frame && frames_at_once_ + 1 < kMostFramesAtOnce) {
      ++frames_at_once_;
      clock.last = due;
      return;
    }
    frames_at_once_ = 0;
    page_wait_for_frame(duration<double, std::milli>(due - now).count(), duration<double, std::milli>(frame).count());
    turned();
    const auto after = steady_clock::now();
    clock.last = after - due < kMostFramesBehind * frame ? due : after;
  }

  // A timer the browser wakes the page by; input does not cut it short, its
  // events stay queued for the screen that takes events next.
  void sleep_seconds(int seconds) override {
    page_sleep(seconds * 1000.0);
    turned();
  }

  std::string open_file_dialog() override {
    const std::unique_ptr<char, MallocFree> path(page_choose_file());
    turned();
    if (!path) return std::string();
    std::string chosen(path.get());
    handed_.push_back(chosen);
    return chosen;
  }

  std::optional<std::string> clipboard_utf8() override { return g_pasted; }

  void picture_from(const std::string& path) override {
    if (!in_use_.empty() && in_use_ != path) handed_.push_back(in_use_);
    in_use_ = path;
  }

 private:
  void turned() { last_turn_ = std::chrono::steady_clock::now(); }

  // Dropped files handed to the game in this batch of events.
  std::vector<Event> note_drops(std::vector<Event> events) {
    for (const Event& e : events)
      if (e.type == Event::Type::drop) handed_.push_back(e.text);
    return events;
  }

  // By the time the game asks for events again (or for another pick) it has
  // done with every file handed to it before: the page lets go of them all
  // but the one the game's picture comes from.
  void forget_handed_files() {
    for (const std::string& path : handed_)
      if (path != in_use_) page_forget_file(path.c_str());
    handed_.clear();
  }

  int frames_at_once_ = 0;
  std::chrono::steady_clock::time_point last_turn_ = std::chrono::steady_clock::now();
  std::vector<std::string> handed_;
  std::string in_use_;
};

}  // namespace

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<WebPlatform>(window); }

}  // namespace media
