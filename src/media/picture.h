#pragma once
// Pictures held in memory: loading PNG files, the one whole-pixel rule, scaling
// and drawing onto the window surface.
#include <SDL.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/geometry.h"

namespace media {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
// Take ownership of a surface made by SDL (counted in live_pictures()).
SurfacePtr adopt_surface(SDL_Surface* s);

// A picture that cannot be read, decoded or made at the asked size.
class LoadError : public std::runtime_error {
 public:
  // What kind of failure, for a caller that tells the player why in other words.
  enum class Cause {
    other,
    gone,        // no file at the path
    unreadable,  // a file that cannot be read: no permission, a folder, a FIFO, a read error
    not_png,     // not a PNG picture, or a spoilt one (truncated, bad checksums)
    too_big,     // a picture or a scaled size beyond the limits
    too_small,   // a scaled size of less than one pixel
  };
  explicit LoadError(const std::string& what, Cause cause = Cause::other)
      : std::runtime_error(what), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// Limits on any picture the game makes and holds (the preview, the runner and
// every other picture): at most kMaxSide a side and kMaxPixels in all. A PNG
// file may be larger: it is reduced while it is decoded (media/png_reader.h).
inline constexpr int kMaxSide = 32768;
inline constexpr long long kMaxPixels = 4096LL * 4096LL;

struct Size {
  int w = 0;
  int h = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

// The size of a w x h picture scaled by factor, each side rounded to whole
// pixels the way to_pixels rounds (halves away from zero), or nothing
// when the factor is not a positive finite number or the result would be empty
// or beyond the limits.
std::optional<Size> scaled_size(int w, int h, double factor);

// An image in memory, 32-bit ARGB with alpha, blended when drawn (a flattened
// one is copied). Owns its surface.
class Picture {
 public:
  Picture() = default;
  explicit Picture(SurfacePtr s);

  int width() const { return s_ ? s_->w : 0; }
  int height() const { return s_ ? s_->h : 0; }
  explicit operator bool() const { return static_cast<bool>(s_); }
  SDL_Surface* surface() const { return s_.get(); }

  // Paint with the top-left corner at (x, y), blending by the picture's alpha
  // (a flattened picture is copied); whatever falls outside dst is cut off.
  void draw(SDL_Surface* dst, int x, int y) const;

  // For checks, not used by the game: an independent copy of the pixels.
  Picture clone() const;

 private:
  SurfacePtr s_;
};

// A blank (transparent) ARGB picture; throws LoadError beyond the limits.
Picture make_picture(int w, int h);

// Decode a PNG file at its natural size. Throws LoadError naming the path and
// the reason: missing, not a regular file, unreadable, not a PNG, spoilt, or
// beyond the limits above.
Picture load_png(const std::string& path);
// The same from bytes in memory.
Picture load_png_bytes(const void* data, std::size_t size);

// Resample to exactly w x h (smooth: box filter when shrinking, bilinear when
// growing, on premultiplied alpha so transparent edges do not darken).
Picture resized(const Picture& src, int w, int h);
// Resample by factor under the whole-pixel rule; throws LoadError when the
// factor gives no usable picture.
Picture scaled(const Picture& src, double factor);
// Load a PNG file scaled by factor, reduced while it is decoded: the way every
// picture of the game but the preview is made. The same pixels as
// scaled(load_png(path), factor), but for an interlaced picture too big to be
// laid out whole while it is read (kInterlacedWholeBytes), whose sums come in
// another order: each pixel within one step of 255 of those.
Picture scaled_image(const std::string& path, double factor);
// src as it shows when drawn onto an opaque fill of colour `under`: the same
// size, every pixel opaque, copied rather than blended when drawn. Drawn
// anywhere onto a surface of that colour, it leaves exactly the colours src
// itself would (the fourth byte of a surface without alpha aside).
Picture flattened_onto(const Picture& src, Colour under);

// Whether painting onto one surface, while the watch lives, changed any of its
// pixels in the end: the pixels each picture drawn there (labels included) is
// about to cover are kept as they were before anything was painted over them,
// and compared at the end. So a pass that paints a picture over another and
// leaves every pixel as it was counts as no change. A fill counts as a change,
// unexamined. Watches nest; only the innermost one watches.
class ChangeWatch {
 public:
  explicit ChangeWatch(SDL_Surface* surface);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  bool changed() const;
  SDL_Surface* surface() const { return surface_; }
  // For the painting functions: r is about to be painted; keep what it holds
  // now where nothing was kept yet.
  void keep(const Rect& r);
  void note_fill() { filled_ = true; }

 private:
  struct Span {
    int y, x, w;
    std::size_t offset;  // into bytes_
  };
  Uint8* at(int x, int y) const;

  SDL_Surface* surface_;
  ChangeWatch* outer_;
  std::vector<Rect> kept_;
  std::vector<Span> spans_;
  std::vector<Uint8> bytes_;
  bool filled_ = false;
};

// Fill a rectangle of dst with an opaque colour.
void fill(SDL_Surface* dst, const Rect& r, Colour c);
void fill(SDL_Surface* dst, Colour c);
// Outline r with a line `thickness` pixels wide, lying inside r.
void outline(SDL_Surface* dst, const Rect& r, Colour c, int thickness);

// For checks (the unit tests and the benchmarks), not used by the game:
// one pixel of a surface read back as RGB.
Colour pixel_at(SDL_Surface* s, int x, int y);

// For checks, not used by the game: how many surfaces made through this module
// (pictures and labels) are alive now; the soak tests watch it for leaks.
long live_pictures();

}  // namespace media
