#pragma once
// Photo-like test pictures of any size, written a row at a time with libpng
// (never whole in memory): smooth gradients with noise on top, so they neither
// compress to nothing nor decode in a flash. Every sample is a function of
// (x, y, seed), so a test can make the rows again to compare with a decode.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class PngKind {
  rgb8,        // 8-bit RGB, no alpha
  rgba8,       // 8-bit RGBA, alpha varying across the picture
  rgba16,      // 16-bit RGBA (noisy low bytes)
  rgb16,       // 16-bit RGB
  palette,     // 8-bit palette of 256 colours, with a tRNS chunk giving some of them alpha
  grey_alpha,  // 8-bit grey with alpha
  grey_trns,   // 8-bit grey, one grey level transparent through tRNS
  grey2,       // 2-bit grey
};

struct NoisyPng {
  int w = 0, h = 0;
  PngKind kind = PngKind::rgb8;
  bool interlaced = false;
  unsigned seed = 1;
  int level = 1;  // zlib compression level
};

// Writes the picture; throws std::runtime_error when it cannot.
void write_noisy_png(const std::string& path, const NoisyPng& spec);

// Row y as a decoder should give it: 32-bit ARGB (0xAARRGGBB), 16-bit samples
// cut to their high byte.
void noisy_row(const NoisyPng& spec, int y, std::vector<std::uint32_t>& out);

}  // namespace testing_support
