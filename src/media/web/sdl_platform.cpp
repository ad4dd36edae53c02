// The platform in a web page (built with emscripten, run with Asyncify so the
// game's loops can wait): SDL's event queue, keyboard and window surface as
// everywhere, and the waits, the file chooser, paste, drop, the pointer and
// touch done by the page (page.js). A browser gives a page no blocking calls;
// each wait here hands control back to the browser until the page wakes the
// game, so a waiting game costs what an idle page does.
//
// The pointer: the page maps the browser's own (fractional) positions onto
// the canvas's 900 x 600 pixels, whatever size the canvas is shown at, and
// hands them over here; SDL 2.26 would truncate them to whole CSS pixels
// first, which misses pixels on a canvas shown smaller. Touch: a tap is a
// click (its press comes when the finger lifts, which the browser counts as
// the gesture a file chooser needs), a touch held in play is Space held, and
// the page's back control presses B; all through SDL's event queue and the
// held keys, as the desktop's keys and mouse come. What the page hands over
// is the platform's own state: the page names the platform in every call
// (it tells the page its address when it is made).
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/sdl_platform.h"

// SDL's own, not in its public headers (src/events/SDL_keyboard_c.h): every
// held key let go, each with its SDL_KEYUP, as SDL does itself when the
// page's window loses the focus.
extern "C" void SDL_ResetKeyboard(void);

namespace media {
namespace {

EM_ASYNC_JS(void, page_wait_for_input, (), { await Module['leapwick'].waitForInput(); });

EM_ASYNC_JS(void, page_wait_for_frame, (double remaining_ms, double frame_ms),
            { await Module['leapwick'].waitForFrame(remaining_ms, frame_ms); });

EM_ASYNC_JS(void, page_give_turn, (), { await Module['leapwick'].giveTurn(); });

EM_ASYNC_JS(void, page_sleep, (double ms), { await Module['leapwick'].sleep(ms); });

EM_ASYNC_JS(char*, page_choose_file, (), { return await Module['leapwick'].chooseFile(); });

// The frame shown from the window surface's own memory: an ImageData over
// its pixels (made again when the memory has grown, which leaves the old view
// empty) put on the canvas as it is, with no copy and no pass over it first.
// The canvas's context is the page's own (made with alpha: false).
EM_JS(void, page_present, (const void* pixels, int w, int h), {
  var f = Module['leapwickFrame'];
  if (!f || f.image.data.buffer !== HEAPU8.buffer || f.at !== pixels) {
    f = Module['leapwickFrame'] = {
      at: pixels,
      image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4), w, h),
      ctx: Module['canvas'].getContext('2d', {alpha: false})
    };
  }
  f.ctx.putImageData(f.image, 0, 0);
});

// Whether present can show the window surface from its own memory: SDL's
// BGR888 on the web is the canvas's byte order (red, green, blue, then alpha,
// which the drawing keeps at 255: see picture.cpp), its rows back to back.
bool shown_as_it_is(const SDL_Surface* s) {
  return s && s->format->format == SDL_PIXELFORMAT_BGR888 && s->pitch == s->w * 4 && !SDL_MUSTLOCK(s);
}

EM_JS(void, page_text_box, (int shown, int x, int y, int w, int h),
      { Module['leapwick'].textBox(shown, x, y, w, h); });
EM_JS(void, page_presented, (), { Module['leapwick'].presented(); });
EM_JS(void, page_forget_file, (const char* path), { Module['leapwick'].forgetFile(UTF8ToString(path)); });

EM_JS(void, page_attach, (void* platform), { Module['leapwick'].attach(platform); });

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
  // The window surface starts with every pixel clear; from here on each
  // drawing onto it keeps the pixel opaque.
  explicit WebPlatform(SDL_Window* window) : SdlPlatform(window) {
    page_attach(this);
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!shown_as_it_is(s)) return;
    Uint32* p = static_cast<Uint32*>(s->pixels);
    for (std::size_t i = 0, n = static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h); i < n; ++i)
      p[i] |= 0xff000000u;
  }
  ~WebPlatform() override { page_attach(nullptr); }
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // ---- What the page hands over (page.js calls these through the C functions below) ----

  // The page saw Ctrl+V on the canvas and the browser's paste that followed it
  // (has_text false: no text, or no paste came): the key press goes to the
  // game, which asks for the clipboard's content next.
  void pasted(const char* utf8, int bytes, bool has_text) {
    if (has_text && utf8 && bytes >= 0)
      pasted_ = std::string(utf8, static_cast<std::size_t>(bytes));
    else
      pasted_.reset();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_V;
    e.key.keysym.sym = SDLK_v;
    e.key.keysym.mod = static_cast<Uint16>(KMOD_LCTRL);
    e.key.windowID = window_id();
    SDL_PushEvent(&e);
  }

  // A file dropped on the page, now in the in-memory file system at path
  // (read from the player's file only as the game reads it): the same event
  // as a file dropped on the desktop's window.
  void dropped(const char* path) {
    if (!path) return;
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path);
    if (!e.drop.file) return;
    e.drop.windowID = window_id();
    // On success SDL's queue owns the text (the platform frees it once taken).
    if (SDL_PushEvent(&e) != 1) SDL_free(e.drop.file);
  }

  // The pointer moved to (x, y) in the canvas's pixels; button 1-3 (SDL's
  // numbering) went down or up there, or 0: a move only.
  void pointer(int x, int y, int button, bool pressed) {
    if (x != mouse_.x || y != mouse_.y || button == 0) push_motion(x, y);
    if (button < SDL_BUTTON_LEFT || button > SDL_BUTTON_RIGHT) return;
    const Uint32 mask = SDL_BUTTON(button);
    if (pressed) {
      if (mouse_.buttons & mask) return;
      mouse_.buttons |= mask;
    } else {
      if (!(mouse_.buttons & mask)) return;
      mouse_.buttons &= ~mask;
    }
    push_button(button, pressed);
  }

  // A tap at (x, y): the left button pressed and let go there, a quick click.
  void tap(int x, int y) {
    push_motion(x, y);
    push_button(SDL_BUTTON_LEFT, true);
    push_button(SDL_BUTTON_LEFT, false);
  }

  // Whether a touch that counts as Space is held.
  void touch_space(bool held) { touch_space_ = held; }

  // The back control: B pressed, for the game's next look at the held keys;
  // it is let go once that look has seen it (release_back()), as a key's
  // release comes after the press on the desktop: the screen it brings
  // (the setup screen) takes that release, and draws at once.
  void back() {
    back_ = true;
    push_key(SDLK_b, true);
  }

  // The canvas lost the keyboard (or the page was hidden, or a key was let
  // go elsewhere): a key let go from now on never reaches SDL, so every key
  // held in SDL's state is let go now.
  void keys_let_go() { SDL_ResetKeyboard(); }

  // A key of the screen's keyboard: Backspace or Return (text comes as text).
  void key(int key) {
    if (key != SDLK_BACKSPACE && key != SDLK_RETURN) return;
    push_key(key, true);
    push_key(key, false);
  }

  // Text the screen's keyboard typed: one character, UTF-8, as SDL's text
  // input reports a key's text.
  void text(const char* utf8) {
    if (!utf8 || !*utf8) return;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id();
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
  }

  // ---- The platform ----

  // SDL's own present copies the surface into an ImageData of its own and
  // sets every alpha byte in a loop of JavaScript; here the frame is put on
  // the canvas from the surface's own memory.
  void present(SDL_Surface* win) override {
    if (shown_as_it_is(win))
      page_present(win->pixels, win->w, win->h);
    else
      SdlPlatform::present(win);
    page_presented();
  }

  std::vector<Event> take_events() override {
    forget_handed_files();
    release_back();
    if (std::chrono::steady_clock::now() - last_turn_ >= kLongestTurn) {
      page_give_turn();
      turned();
    }
    return note_drops(SdlPlatform::take_events());
  }

  // Sleeps in the browser until the page sees input, then takes what SDL queued.
  std::vector<Event> wait_events() override {
    forget_handed_files();
    release_back();
    for (;;) {
      std::vector<Event> events = note_drops(SdlPlatform::take_events());
      // (Empty but for events kept back: the batch before a press.)
      if (!events.empty() || keeping_back()) return events;
      page_wait_for_input();
      turned();
    }
  }

  KeySnapshot key_snapshot() override {
    KeySnapshot keys = SdlPlatform::key_snapshot();
    if (touch_space_) keys.hold(SDLK_SPACE);
    if (back_) {
      keys.hold(SDLK_b);
      back_ = false;
      back_seen_ = true;
    }
    return keys;
  }

  void text_box(std::optional<Rect> where) override {
    if (where)
      page_text_box(1, where->x, where->y, where->w, where->h);
    else
      page_text_box(0, 0, 0, 0, 0);
  }

  // A game frame goes at the first animation frame at or after its due time
  // (see page.js), so a 120 Hz display still gets 60 game frames a second. A
  // frame whose time has already come when it is asked for (the display's
  // animation frames come at 50 Hz, or 30 Hz in a power-saving browser) runs
  // at once (its present is one putImageData from the surface's memory, a
  // few tenths of a millisecond; the browser shows the last one): 60 game frames a second whatever the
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

  std::optional<std::string> clipboard_utf8() override { return pasted_; }

  void picture_from(const std::string& path) override {
    if (!in_use_.empty() && in_use_ != path) handed_.push_back(in_use_);
    in_use_ = path;
  }

 private:
  static Uint32 window_id() { return SDL_GetWindowID(SDL_GetKeyboardFocus()); }

  void push_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = x - mouse_.x;
    e.motion.yrel = y - mouse_.y;
    e.motion.state = mouse_.buttons;
    mouse_.x = x;
    mouse_.y = y;
    SDL_PushEvent(&e);
  }

  void push_button(int button, bool pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id();
    e.button.button = static_cast<Uint8>(button);
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = mouse_.x;
    e.button.y = mouse_.y;
    SDL_PushEvent(&e);
  }

  static void push_key(SDL_Keycode key, bool pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }

  // The back control's B, let go once the game's held keys have seen it.
  void release_back() {
    if (!back_seen_) return;
    back_seen_ = false;
    push_key(SDLK_b, false);
  }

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

  // What the page pasted with the last Ctrl+V: text/plain as UTF-8, or
  // nothing when the clipboard held no text.
  std::optional<std::string> pasted_;
  // The pointer in the canvas's pixels and its held buttons, as the page saw
  // them, for the events it pushes. The game's buttons see the mouse as those
  // events leave it, batch by batch, as on the desktop (SdlPlatform::mouse).
  MouseState mouse_;
  // Touches held that count as Space, and a press of the back control not
  // yet seen by the game's held keys.
  bool touch_space_ = false;
  bool back_ = false;
  bool back_seen_ = false;
  int frames_at_once_ = 0;
  std::chrono::steady_clock::time_point last_turn_ = std::chrono::steady_clock::now();
  std::vector<std::string> handed_;
  std::string in_use_;
};

}  // namespace
}  // namespace media

// The page's calls, each naming the platform it goes to.
extern "C" {
using media::WebPlatform;
EMSCRIPTEN_KEEPALIVE void leapwick_paste(WebPlatform* p, const char* utf8, int bytes, int has_text) {
  p->pasted(utf8, bytes, has_text != 0);
}
EMSCRIPTEN_KEEPALIVE void leapwick_dropped(WebPlatform* p, const char* path) { p->dropped(path); }
EMSCRIPTEN_KEEPALIVE void leapwick_pointer(WebPlatform* p, int x, int y, int button, int pressed) {
  p->pointer(x, y, button, pressed != 0);
}
EMSCRIPTEN_KEEPALIVE void leapwick_tap(WebPlatform* p, int x, int y) { p->tap(x, y); }
EMSCRIPTEN_KEEPALIVE void leapwick_touch_space(WebPlatform* p, int held) { p->touch_space(held != 0); }
EMSCRIPTEN_KEEPALIVE void leapwick_back(WebPlatform* p) { p->back(); }
EMSCRIPTEN_KEEPALIVE void leapwick_keys_let_go(WebPlatform* p) { p->keys_let_go(); }
EMSCRIPTEN_KEEPALIVE void leapwick_key(WebPlatform* p, int key) { p->key(key); }
EMSCRIPTEN_KEEPALIVE void leapwick_text(WebPlatform* p, const char* utf8) { p->text(utf8); }
}  // extern "C"

namespace media {

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<WebPlatform>(window); }

}  // namespace media
