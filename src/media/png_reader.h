#pragma once
// Reading PNG files a row at a time. The header (signature and IHDR) is checked
// before the rest of the file is read; the rows are then decoded one by one and
// reduced on the fly to each size asked for, so neither the file nor the
// picture at its natural size is ever whole in memory. The working set is the
// output pictures plus a few rows of the source (and, for an interlaced
// picture, a band of at most kBandBytes).
#include <cstddef>
#include <cstdint>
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
// Up to kMaxPixels (the largest picture the game ever held whole) it is read
// in bands of at most this many bytes of full rows, once per band, which gives
// exactly the pixels of a plain decode; above that it is read once and each
// pass is added straight into the outputs (within one step of 255 of a plain
// decode).
inline constexpr std::size_t kBandBytes = 16u << 20;

// Which file a path named when it was read: a later read of the same path can
// tell whether the file is still the one it was.
struct FileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  long long size = -1;
  long long mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of what path names now; a stamp of no file (size -1) when it cannot be read.
FileStamp file_stamp(const std::string& path);

// The sizes to make, decided once the header's natural size is known; may
// throw LoadError (a factor that gives no usable picture at that size).
using SizesFor = std::function<std::vector<Size>(Size natural)>;

struct DecodedPng {
  Size natural;
  FileStamp stamp;                // of the file that was read (the default for bytes in memory)
  std::vector<Picture> pictures;  // one per size asked, in that order
};

// Decode a PNG file once into pictures of the asked sizes, each as `resized`
// would make it from the whole picture. Throws LoadError naming the path and
// the reason: missing, not a regular file, unreadable, not a PNG, spoilt, or a
// side beyond kMaxPngSide.
DecodedPng decode_png(const std::string& path, const SizesFor& sizes);
// The same from bytes in memory.
DecodedPng decode_png_bytes(const void* data, std::size_t size, const SizesFor& sizes);

// The largest size of the same shape as natural that holds at most max_pixels
// (natural itself when it does).
Size bounded_size(Size natural, long long max_pixels);

}  // namespace media
