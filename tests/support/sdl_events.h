#pragma once
// SDL's own events as a player's input makes them, for the tests that feed
// SDL's queue (and so the real platform) instead of scripting the game's events.
#include <SDL.h>

#include <cstring>
#include <vector>

namespace testing_support {

inline SDL_Event sdl_key(SDL_Keycode k, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = k;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event sdl_text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  return e;
}

inline SDL_Event sdl_button(bool down, int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event sdl_motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

inline SDL_Event sdl_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

// A digit typed: its key press and the text it typed.
inline std::vector<SDL_Event> sdl_typed(char digit) {
  const char text[2] = {digit, '\0'};
  return {sdl_key(static_cast<SDL_Keycode>(digit)), sdl_text(text)};
}

// A quick click at (x, y): the left button's press and release there.
inline std::vector<SDL_Event> sdl_click(int x, int y) { return {sdl_button(true, x, y), sdl_button(false, x, y)}; }

// Into SDL's queue, in order, as one pump of the system would bring them.
inline void push_all(const std::vector<SDL_Event>& events) {
  for (SDL_Event e : events) SDL_PushEvent(&e);
}

// A run of events made of pieces.
inline std::vector<SDL_Event> sdl_events(std::initializer_list<std::vector<SDL_Event>> pieces) {
  std::vector<SDL_Event> all;
  for (const std::vector<SDL_Event>& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace testing_support
