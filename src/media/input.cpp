#include "media/input.h"

#include <algorithm>

namespace media {
namespace {

// Whether a key press can type text of its own, so that a text event right
// after it is its text. Return, Backspace, Tab, Escape and Delete (keys named
// by a control character) and Ctrl with a key (but AltGr, which some systems
// report as Ctrl with Alt) type none: text after them is an input method's,
// a key press of its own.
bool types_text(const SDL_Keysym& k) {
  if ((k.sym >= 0 && k.sym < 0x20) || k.sym == 0x7f) return false;
  return !(k.mod & KMOD_CTRL) || (k.mod & KMOD_ALT);
}

}  // namespace

std::vector<Event> translate(const std::vector<SDL_Event>& raw) {
  std::vector<Event> out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const SDL_Event& e = raw[i];
    Event ev;
    switch (e.type) {
      case SDL_QUIT:
        ev.type = Event::Type::close;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) ev.type = Event::Type::close;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ev.type = Event::Type::expose;
        break;
      case SDL_MOUSEBUTTONDOWN:
        ev.type = Event::Type::mouse_down;
        ev.x = e.button.x;
        ev.y = e.button.y;
        break;
      case SDL_KEYDOWN:
        ev.type = Event::Type::key_down;
        ev.key = e.key.keysym.sym;
        ev.mod = e.key.keysym.mod;
        if (i + 1 < raw.size() && raw[i + 1].type == SDL_TEXTINPUT && types_text(e.key.keysym)) {
          ev.text = raw[i + 1].text.text;
          ++i;
        }
        break;
      case SDL_DROPFILE:
        ev.type = Event::Type::drop;
        if (e.drop.file) ev.text = e.drop.file;
        break;
      case SDL_TEXTINPUT:
        ev.type = Event::Type::key_down;
        ev.key = SDLK_UNKNOWN;
        ev.text = e.text.text;
        break;
      default:
        break;
    }
    out.push_back(std::move(ev));
  }
  return out;
}

KeySnapshot::KeySnapshot(std::initializer_list<SDL_Keycode> keys) {
  for (SDL_Keycode k : keys)
    if (n_ < kMax) keys_[n_++] = k;
}

KeySnapshot KeySnapshot::from_keyboard() {
  KeySnapshot s;
  int n = 0;
  const Uint8* state = SDL_GetKeyboardState(&n);
  for (int sc = 0; sc < n && s.n_ < kMax; ++sc)
    if (state[sc]) s.keys_[s.n_++] = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
  return s;
}

bool KeySnapshot::held(SDL_Keycode key) const {
  return std::find(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(n_), key) !=
         keys_.begin() + static_cast<std::ptrdiff_t>(n_);
}

void KeySnapshot::hold(SDL_Keycode key) {
  if (!held(key) && n_ < kMax) keys_[n_++] = key;
}

}  // namespace media
