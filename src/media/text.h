#pragma once
// Text in the FreeSans Bold face: anti-aliased, on a transparent background.
#include <SDL_ttf.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "media/picture.h"
#include "media/geometry.h"

namespace media {

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Start text rendering: TTF_Init and finding the FreeSans Bold face where this
// system keeps it (media/font_file.h: through fontconfig on Linux, beside the
// game on Windows, in the page's data in the browser). Throws FontError with a
// message naming the face when it is not there.
void init_text();
// Close every font and drop every cached label.
void shutdown_text();

// The face at a pixel size; each size is opened once and kept.
TTF_Font* font(int size);

// A rendered text: the picture (none for an empty text) placed at rect, and
// the width the whole text would take. Very long texts are rendered only as
// far as kMaxRenderWidth, which is wider than the window; the rest could never
// be seen and might be wider than a surface can be.
struct Label {
  std::shared_ptr<const Picture> img;
  Rect rect;
  int full_width = 0;
};
inline constexpr int kMaxRenderWidth = 2048;

// Render text with its top-left at (x, y). A label is rendered again only when
// its text, size or colour differ from one kept from an earlier call.
Label set_text(const std::string& text, int x, int y, int size, Colour colour);
void draw_label(SDL_Surface* dst, const Label& label);

// For checks (tests and benchmarks), not used by the game: how many labels were
// actually rendered, not served from the cache.
long labels_rendered();

}  // namespace media
