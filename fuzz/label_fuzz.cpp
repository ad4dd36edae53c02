// Any text as a label in the entry box's face: measured whole, rendered only
// as far as can be seen, and drawn without trouble.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

SDL_Surface* g_window = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  media::init_text();
  g_window = SDL_CreateRGBSurfaceWithFormat(0, 900, 600, 32, SDL_PIXELFORMAT_RGB888);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const media::Label label = media::set_text(text, 225, 455, 62, media::Colour{100, 100, 100});
  const std::string plain = text.substr(0, text.find('\0'));
  check(label.full_width >= 0);
  if (label.img) {
    check(!plain.empty());
    // At most one glyph past the limit (the widest in the face at this size is under 100 px).
    check(label.img->width() <= std::max(label.full_width, 0) + 100);
    check(label.img->width() <= media::kMaxRenderWidth + 100);
  }
  media::draw_label(g_window, label);
  return 0;
}
