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

// A file dropped on the canvas, now in the in-memory file system at path:
// the same event as a file dropped on the desktop's window.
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

EM_ASYNC_JS(char*, page_choose_file, (), { return await Module['leapwick'].chooseFile(); });

struct MallocFree {
  void operator()(char* p) const { std::free(p); }
};

class WebPlatform final : public SdlPlatform {
 public:
  explicit WebPlatform(SDL_Window* window) : SdlPlatform(window) {}

  // Sleeps in the browser until the page sees input, then takes what SDL queued.
  std::vector<Event> wait_events() override {
    for (;;) {
      std::vector<Event> events = take_events();
      if (!events.empty()) return events;
      page_wait_for_input();
    }
  }

  // The browser shows a frame only at its animation frames; the game frame
  // goes at the first one at or after its due time (see page.js).
  void wait_frame(FrameClock& clock, int framerate) override {
    using namespace std::chrono;
    const auto frame = duration_cast<steady_clock::duration>(duration<double>(1.0 / framerate));
    const auto due = clock.last + frame;
    const double remaining_ms = duration<double, std::milli>(due - steady_clock::now()).count();
    page_wait_for_frame(remaining_ms, duration<double, std::milli>(frame).count());
    const auto now = steady_clock::now();
    // On time, the next frame is due one frame after this one was, so the
    // rate holds whatever the display's; a late frame is not made up for.
    clock.last = now - due < frame ? due : now;
  }

  // A timer the browser wakes the page by; input does not cut it short, its
  // events stay queued for the screen that takes events next.
  void sleep_seconds(int seconds) override { emscripten_sleep(static_cast<unsigned>(seconds) * 1000u); }

  std::string open_file_dialog() override {
    const std::unique_ptr<char, MallocFree> path(page_choose_file());
    return path ? std::string(path.get()) : std::string();
  }

  std::optional<std::string> clipboard_utf8() override { return g_pasted; }
};

}  // namespace

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<WebPlatform>(window); }

}  // namespace media
