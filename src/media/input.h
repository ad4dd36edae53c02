#pragma once
// The game's own view of input: events, the held-key snapshot and the mouse.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace media {

struct Event {
  enum class Type { close, mouse_down, key_down, drop, expose, other };
  Type type = Type::other;
  int x = 0, y = 0;         // mouse_down: where, in window pixels
  SDL_Keycode key = 0;      // key_down: the key
  std::uint16_t mod = 0;    // key_down: modifier state (KMOD_*)
  std::string text;         // key_down: the text the key press typed, UTF-8; often empty.
                            // drop: the path of the file dropped on the window
};

// Turn SDL's events into ours. SDL reports a key press and the text it types as
// two events, SDL_KEYDOWN followed by SDL_TEXTINPUT; here they become one key
// press carrying its text. Text with no key press before it that types text
// of its own (an input method's, also right after Return, Backspace or a key
// with Ctrl) becomes a key press of an unknown key with that text. A file dropped on the
// window (SDL_DROPFILE) becomes a drop with its path; the drop's beginning and
// end, and dropped text, are other events. The window uncovered (SDL_WINDOWEVENT_EXPOSED)
// is an expose. The caller frees SDL's drop strings.
std::vector<Event> translate(const std::vector<SDL_Event>& raw);

// Which keys are held at one moment.
class KeySnapshot {
 public:
  KeySnapshot() = default;
  KeySnapshot(std::initializer_list<SDL_Keycode> keys);
  // From SDL's keyboard state (call after the events of the pass were taken).
  static KeySnapshot from_keyboard();
  bool held(SDL_Keycode key) const;
  // Counts key as held too: a key that a platform's own controls hold (a
  // touch on a touch screen), which SDL's keyboard state does not show.
  void hold(SDL_Keycode key);

 private:
  static constexpr std::size_t kMax = 32;
  std::array<SDL_Keycode, kMax> keys_{};
  std::size_t n_ = 0;
};

// The pointer in window pixels and the held mouse buttons.
struct MouseState {
  int x = 0, y = 0;
  Uint32 buttons = 0;  // SDL_BUTTON_*MASK of the held buttons
  bool left() const { return (buttons & SDL_BUTTON_LMASK) != 0; }
};


}  // namespace media
