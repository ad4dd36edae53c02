#pragma once
// Reading PNG files a row at a time. The header (signature and IHDR) is checked
// before the rest of the file is read; the rows are then decoded one by one and
// reduced on the fly to each size asked for, so neither the file nor the
// picture at its natural size is ever whole in memory. Every decode reads the
// file once, whatever the sizes asked for. The working set is the output
// pictures plus a few rows of the source; for an interlaced picture, whose
// seven passes each cover the whole picture, either the whole picture when it
// is small (at most kInterlacedWholeBytes) or, above that, a compact store of
// sums as large as the outputs.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "media/picture.h"

namespace media {

// The largest side of a PNG picture the game will read: a header promising
// more is refused before anything else of the file is read. The working set
// grows with the width (a few rows), so this also bounds it; no real photo,
// panorama or screenshot comes near it.
inline constexpr int kMaxPngSide = kMaxSide;
// An interlaced picture's rows come in seven passes over the whole picture.
// Up to this many bytes of pixels (4 megapixels) the passes are laid into a
// buffer of the whole picture, which gives exactly the pixels of a plain
// decode. Above that each pass is added straight into the outputs as it comes,
// in sums of 16 bits (within one step of 255 of a plain decode).
inline constexpr std::size_t kInterlacedWholeBytes = 16u << 20;

// The sizes to make, decided once the header's natural size is known; may
// throw LoadError (a factor that gives no usable picture at that size).
using SizesFor = std::function<std::vector<Size>(Size natural)>;

struct DecodedPng {
  Size natural;
  std::vector<Picture> pictures;  // one per size asked, in that order
};

// Decode a PNG file once into pictures of the asked sizes, each as `resized`
// would make it from the whole picture (an interlaced picture too big to be
// laid out whole: within one step of 255 of that, its sums added in another
// order). Throws LoadError naming the path and
// the reason: missing, not a regular file, unreadable, not a PNG, spoilt, or a
// side beyond kMaxPngSide.
DecodedPng decode_png(const std::string& path, const SizesFor& sizes);
// The same from bytes in memory.
DecodedPng decode_png_bytes(const void* data, std::size_t size, const SizesFor& sizes);

// The largest size of the same shape as natural that holds at most max_pixels
// (natural itself when it does).
Size bounded_size(Size natural, long long max_pixels);

}  // namespace media
