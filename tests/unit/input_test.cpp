#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "media/input.h"
#include "media/platform.h"
#include "media/sdl_platform.h"

namespace media {
void PrintTo(Event::Type t, std::ostream* os) {
  const char* names[] = {"close", "mouse_down", "key_down", "drop", "expose", "other"};
  *os << names[static_cast<int>(t)];
}
}  // namespace media

namespace {

SDL_Event sdl_key(SDL_Keycode k, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = k;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event sdl_text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  return e;
}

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

// A click whose press and release SDL took in together (the window was busy
// when they came): the batch ends with the press, which the buttons see held
// where it was made, and the release comes with the next batch, at once. Each
// click is seen once; a right-button click, or a press whose release has not
// come yet, changes nothing.
TEST(SdlPlatformClicks, APressTakenWithItsReleaseIsSeenHeldForItsBatch) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("clicks", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  {
    const std::unique_ptr<media::Platform> platform = media::make_platform(w);
    media::Platform& pf = *platform;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const auto mouse_button = [w](Uint32 type, Uint8 which, int x, int y) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = SDL_GetWindowID(w);
      e.button.button = which;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
    };
    const auto key = [] {
      SDL_Event e = sdl_key(SDLK_1);
      SDL_PushEvent(&e);
    };
    using Type = media::Event::Type;
    const auto types = [](const std::vector<media::Event>& ev) {
      std::vector<Type> t;
      for (const media::Event& e : ev) t.push_back(e.type);
      return t;
    };

    // Two clicks and a key in one pump: three batches.
    mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 30);
    mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 40, 30);
    mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 20);
    key();
    const std::vector<media::Event> first = pf.take_events();
    ASSERT_EQ(types(first), std::vector<Type>{Type::mouse_down});
    EXPECT_EQ(first[0].x, 40);
    media::MouseState m = pf.mouse();
    EXPECT_TRUE(m.left());
    EXPECT_EQ(m.x, 40);
    EXPECT_EQ(m.y, 30);
    // The rest comes without waiting for anything new.
    const std::vector<media::Event> second = pf.wait_events();
    ASSERT_EQ(types(second), (std::vector<Type>{Type::other, Type::mouse_down}));
    m = pf.mouse();
    EXPECT_TRUE(m.left());
    EXPECT_EQ(m.x, 10);
    EXPECT_EQ(m.y, 20);
    EXPECT_EQ(types(pf.wait_events()), (std::vector<Type>{Type::other, Type::key_down}));
    EXPECT_FALSE(pf.mouse().left()) << "the second click seen held again";

    // Not cut: the right button's click, and a press whose release is still to come.
    mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5);
    mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 5);
    mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 7, 7);
    key();
    EXPECT_EQ(types(pf.take_events()), (std::vector<Type>{Type::mouse_down, Type::other, Type::mouse_down,
                                                           Type::key_down}));
    EXPECT_FALSE(pf.mouse().left()) << "a press SDL's mouse does not hold is held by the platform";
    EXPECT_TRUE(pf.take_events().empty());
  }
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
