#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "media/input.h"
#include "media/platform.h"
#include "media/sdl_platform.h"
#include "support/sdl_events.h"

namespace media {
void PrintTo(Event::Type t, std::ostream* os) {
  const char* names[] = {"close", "mouse_down", "key_down", "drop", "expose", "other"};
  *os << names[static_cast<int>(t)];
}
}  // namespace media

namespace {

using testing_support::sdl_button;
using testing_support::sdl_click;
using testing_support::sdl_events;
using testing_support::sdl_key;
using testing_support::sdl_motion;
using testing_support::sdl_text;
using testing_support::sdl_typed;

TEST(Translate, KeyPressCarriesTheTextItTyped) {
  const std::vector<media::Event> ev =
      media::translate({sdl_key(SDLK_1), sdl_text("1"), sdl_key(SDLK_BACKSPACE), sdl_key(SDLK_v, KMOD_LCTRL)});
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].key, SDLK_1);
  EXPECT_EQ(ev[0].text, "1");
  EXPECT_EQ(ev[1].key, SDLK_BACKSPACE);
  EXPECT_EQ(ev[1].text, "");
  EXPECT_EQ(ev[2].key, SDLK_v);
  EXPECT_TRUE(ev[2].mod & KMOD_CTRL);
  EXPECT_EQ(ev[2].text, "");
}

struct AfterKeyCase {
  const char* name;
  SDL_Keycode key;
  Uint16 mod;
  bool carries;  // whether the text right after the key press is that key's
};

// Text an input method commits right after a key that types nothing itself
// must not go with that key: the setup screen does not type a Return's or a
// Backspace's text, and Ctrl+V's paste would replace it.
TEST(Translate, TextAfterAKeyThatTypesNothingIsAKeyPressOfItsOwn) {
  const AfterKeyCase cases[] = {
      {"a digit", SDLK_1, 0, true},           {"a letter with shift", SDLK_a, KMOD_LSHIFT, true},
      {"AltGr as Ctrl+Alt", SDLK_e, KMOD_LCTRL | KMOD_RALT, true},
      {"Return", SDLK_RETURN, 0, false},      {"Backspace", SDLK_BACKSPACE, 0, false},
      {"Tab", SDLK_TAB, 0, false},            {"Escape", SDLK_ESCAPE, 0, false},
      {"Delete", SDLK_DELETE, 0, false},      {"Ctrl+V", SDLK_v, KMOD_LCTRL, false},
  };
  for (const AfterKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<media::Event> ev = media::translate({sdl_key(c.key, c.mod), sdl_text("7"), sdl_key(SDLK_2)});
    ASSERT_EQ(ev.size(), c.carries ? 2u : 3u);
    EXPECT_EQ(ev[0].key, c.key);
    EXPECT_EQ(ev[0].text, c.carries ? "7" : "");
    if (!c.carries) {
      EXPECT_EQ(ev[1].type, media::Event::Type::key_down);
      EXPECT_EQ(ev[1].key, SDLK_UNKNOWN);
      EXPECT_EQ(ev[1].text, "7");
    }
    EXPECT_EQ(ev.back().key, SDLK_2);
  }
}

TEST(Translate, TextWithoutAKeyPressIsAKeyPressOfItsOwn) {
  const std::vector<media::Event> ev = media::translate({sdl_text("\xc3\xa9")});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, media::Event::Type::key_down);
  EXPECT_EQ(ev[0].text, "\xc3\xa9");
}

TEST(Translate, CloseRequestsMouseAndOthers) {
  SDL_Event quit{}, close{}, motion{}, press{};
  quit.type = SDL_QUIT;
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  motion.type = SDL_MOUSEMOTION;
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_RIGHT;
  press.button.x = 300;
  press.button.y = 470;
  const std::vector<media::Event> ev = media::translate({quit, close, motion, press});
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].type, media::Event::Type::close);
  EXPECT_EQ(ev[1].type, media::Event::Type::close);
  EXPECT_EQ(ev[2].type, media::Event::Type::other);
  EXPECT_EQ(ev[3].type, media::Event::Type::mouse_down);
  EXPECT_EQ(ev[3].x, 300);
  EXPECT_EQ(ev[3].y, 470);
}

// Only the window uncovered is an expose: the game-over screen at rest draws
// itself again then, and at no other window event. (Shown comes once, when the
// window is first mapped, never when another window moves off it.)
TEST(Translate, OnlyTheWindowUncoveredIsAnExpose) {
  struct Case {
    const char* name;
    SDL_WindowEventID id;
    media::Event::Type want;
  };
  const Case cases[] = {
      {"exposed", SDL_WINDOWEVENT_EXPOSED, media::Event::Type::expose},
      {"close", SDL_WINDOWEVENT_CLOSE, media::Event::Type::close},
      {"shown", SDL_WINDOWEVENT_SHOWN, media::Event::Type::other},
      {"hidden", SDL_WINDOWEVENT_HIDDEN, media::Event::Type::other},
      {"moved", SDL_WINDOWEVENT_MOVED, media::Event::Type::other},
      {"restored", SDL_WINDOWEVENT_RESTORED, media::Event::Type::other},
      {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, media::Event::Type::other},
      {"pointer entered", SDL_WINDOWEVENT_ENTER, media::Event::Type::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(c.id);
    const std::vector<media::Event> ev = media::translate({e});
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, c.want);
  }
}

TEST(KeySnapshot, HeldKeys) {
  const media::KeySnapshot s{SDLK_SPACE, SDLK_b};
  EXPECT_TRUE(s.held(SDLK_SPACE));
  EXPECT_TRUE(s.held(SDLK_b));
  EXPECT_FALSE(s.held(SDLK_w));
}

// The watch of the waits in which no screen takes events (the file dialog, a
// paste): only the window being uncovered counts, once; shown at once, it is
// not shown again at the next pump.
TEST(ExposeWatch, NoticesOnlyTheWindowUncovered) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("expose", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  ASSERT_NE(SDL_GetWindowSurface(w), nullptr) << SDL_GetError();
  const auto happens = [w](SDL_WindowEventID what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(what);
    e.window.windowID = SDL_GetWindowID(w);
    SDL_PushEvent(&e);  // the watches see it as it is queued
  };
  {
    media::ExposeWatch watch(w, media::ExposeWatch::When::at_next_pump);
    for (SDL_WindowEventID other : {SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_FOCUS_GAINED,
                                    SDL_WINDOWEVENT_RESTORED}) {
      happens(other);
      EXPECT_FALSE(watch.show_if_exposed()) << "window event " << other;
    }
    happens(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_TRUE(watch.show_if_exposed());
    EXPECT_FALSE(watch.show_if_exposed()) << "shown twice for one expose";
  }
  {
    media::ExposeWatch watch(w, media::ExposeWatch::When::at_once);
    happens(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_FALSE(watch.show_if_exposed()) << "not shown as the expose came";
  }
  happens(SDL_WINDOWEVENT_EXPOSED);  // no watch lives: nothing may look
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// What one pump of the system brings, in batches: the screens draw once for
// each event of a batch (or once a pass) and look at the mouse each time, so
// the left button must be the same for every event of a batch, as it was
// when the player made that event. A batch ends before each change of the
// left button, a press is a batch of its own, and the events before a press
// (none, if need be) are a batch with the button up.
struct Batch {
  std::vector<media::Event::Type> types;
  bool left;  // the left button held, for the drawings of this batch
  int x, y;   // where the pointer is then
};
struct BatchCase {
  const char* name;
  std::vector<SDL_Event> pump;
  std::vector<Batch> batches;  // then nothing more
};

TEST(SdlPlatformBatches, TheLeftButtonIsAsItWasAtEachEvent) {
  using T = media::Event::Type;
  const BatchCase cases[] = {
      {"keys typed before a quick click are seen with the button up",
       sdl_events({sdl_typed('1'), {sdl_key(SDLK_RETURN)}, sdl_click(100, 340), sdl_typed('2')}),
       {{{T::key_down, T::key_down}, false, 0, 0},
        {{T::mouse_down}, true, 100, 340},
        {{T::other, T::key_down}, false, 100, 340}}},
      {"a quick click first in the pump: the button up before it, once",
       sdl_click(40, 30),
       {{{}, false, 0, 0}, {{T::mouse_down}, true, 40, 30}, {{T::other}, false, 40, 30}}},
      {"two quick clicks are two presses, the button up between them",
       sdl_events({sdl_click(40, 30), {sdl_button(true, 10, 20), sdl_button(false, 12, 20)}, {sdl_key(SDLK_1)}}),
       {{{}, false, 0, 0},
        {{T::mouse_down}, true, 40, 30},
        {{T::other}, false, 40, 30},
        {{T::mouse_down}, true, 10, 20},
        {{T::other, T::key_down}, false, 12, 20}}},
      {"a press still held, the pointer moved and a key after it: held where it went",
       {sdl_motion(5, 6), sdl_button(true, 40, 30), sdl_motion(80, 90), sdl_key(SDLK_1)},
       {{{T::other}, false, 5, 6}, {{T::mouse_down}, true, 40, 30}, {{T::other, T::key_down}, true, 80, 90}}},
      {"the right button's click cuts nothing",
       {sdl_button(true, 5, 5, SDL_BUTTON_RIGHT), sdl_button(false, 5, 5, SDL_BUTTON_RIGHT), sdl_key(SDLK_1)},
       {{{T::mouse_down, T::other, T::key_down}, false, 5, 5}}},
  };
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("clicks", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  const auto types = [](const std::vector<media::Event>& ev) {
    std::vector<T> t;
    for (const media::Event& e : ev) t.push_back(e.type);
    return t;
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const std::unique_ptr<media::Platform> platform = media::make_platform(w);
    testing_support::push_all(c.pump);
    for (std::size_t i = 0; i < c.batches.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(i));
      // Each comes without waiting for anything new (the first one waited for).
      const std::vector<media::Event> got = i ? platform->take_events() : platform->wait_events();
      EXPECT_EQ(types(got), c.batches[i].types);
      const media::MouseState m = platform->mouse();
      EXPECT_EQ(m.left(), c.batches[i].left);
      if (c.batches[i].left || !c.batches[i].types.empty()) {
        EXPECT_EQ(m.x, c.batches[i].x);
        EXPECT_EQ(m.y, c.batches[i].y);
      }
    }
    EXPECT_TRUE(platform->take_events().empty());
  }
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
