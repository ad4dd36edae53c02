/*
 * Builds window events by hand, so a test can script a player's input as plain values. Each
 * function fills only the fields its event type uses and leaves the others as Event sets them.
 */
#pragma once
// Scripted window events for driving the screens without a display.
#include <cstdint>
#include <string>

#include "media/input.h"

namespace testing_support {

using media::Event;

inline Event key(SDL_Keycode k, std::string text = "", std::uint16_t mod = 0) {
  Event e;
  e.type = Event::Type::key_down;
  e.key = k;
  e.text = std::move(text);
  e.mod = mod;
  return e;
}

// A key press that types one ASCII character.
inline Event typed(char c) {
  // SDL's key codes for lower-case letters and digits equal their ASCII values, so 'a' casts
  // straight to SDLK_a. Anything not listed, a capital included, gets SDLK_UNKNOWN but still
  // carries its text.
  const SDL_Keycode k = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? static_cast<SDL_Keycode>(c)
                        : c == '.'                                     ? SDLK_PERIOD
                        : c == ','                                     ? SDLK_COMMA
                        : c == ' '                                     ? SDLK_SPACE
                        : c == '-'                                     ? SDLK_MINUS
                                                                       : SDLK_UNKNOWN;
  return key(k, std::string(1, c));
}

inline Event click(int x, int y) {
  Event e;
  e.type = Event::Type::mouse_down;
  e.x = x;
  e.y = y;
  return e;
}

inline Event close_request() {
  Event e;
  e.type = Event::Type::close;
  return e;
}

inline Event other() { return Event{}; }

inline Event uncovered() {
  Event e;
  e.type = Event::Type::expose;
  return e;
}

}  // namespace testing_support
