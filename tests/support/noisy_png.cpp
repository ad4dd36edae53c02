/*
 * Makes pictures whose pixels depend only on the NoisyPng description and the position, and writes
 * them as PNG files through libpng. noisy_row gives a row as 32-bit pixels with alpha on top,
 * while file_row gives the same row as the bytes stored in the file. Both draw on sample, alpha
 * and the palette functions, so a change to how one treats a kind must be matched in the other.
 * For 16-bit kinds noisy_row carries just the high byte of each sample.
 */
#include "support/noisy_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

// Each step can be undone (the multipliers are odd), so different inputs give different outputs.
// Zero stays zero.
std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The row's part of the noise, once per row (the inner mix is most of the cost).
thread_local struct {
  unsigned seed = 0;
  // No picture row is -1, so the first call to noise fills the cache even for seed 0 and row 0.
  int y = -1;
  std::uint32_t inner[12] = {};
} row_noise;

std::uint32_t noise(const NoisyPng& s, int x, int y, int c) {
  // Seed and row are the whole key because the inner values use nothing else; anything new mixed
  // into them must be compared here too.
  if (row_noise.seed != s.seed || row_noise.y != y) {
    // sample and alpha use channels 0 to 3, and low_byte reads at c + 8, so the highest index is
    // 11.
    for (int k = 0; k < 12; ++k)
      row_noise.inner[k] =
          mix(static_cast<std::uint32_t>(y) * 0x85EBCA6Bu + s.seed * 0xC2B2AE35u + static_cast<std::uint32_t>(k));
    row_noise.seed = s.seed;
    row_noise.y = y;
  }
  return mix(static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ row_noise.inner[c]);
}

// Sample c (0..3) at (x, y), 8 bits: a gradient over the picture with noise on top.
int sample(const NoisyPng& s, int x, int y, int c) {
  // For a 100 x 100 picture at (50, 50) with c = 2, g is 100 + 27 + 120 = 247; noise of -12 to 12
  // makes 235 to 259, clamped to 255.
  const long long g = (200LL * x) / s.w + (55LL * y) / s.h + 60 * c;
  const int v = static_cast<int>(g % 256) + static_cast<int>(noise(s, x, y, c) % 25) - 12;
  return std::clamp(v, 0, 255);
}

// The low byte of a 16-bit sample.
int low_byte(const NoisyPng& s, int x, int y, int c) { return static_cast<int>(noise(s, x, y, c + 8) & 0xff); }

// The divisor is at least 1, so a picture one pixel wide does not divide by zero; its single
// column is x == 0 and thus transparent. Halfway across 101 pixels the base is 127, and noise
// spreads it over 107 to 147.
int alpha(const NoisyPng& s, int x, int y) {
  // Fully transparent at the left edge, opaque at the right, noisy between.
  const int v = static_cast<int>((255LL * x) / std::max(1, s.w - 1)) + static_cast<int>(noise(s, x, y, 3) % 41) - 20;
  return x == 0 ? 0 : std::clamp(v, 0, 255);
}

// Shared by noisy_row and the transparency key in write_all, which must name the same grey.
constexpr int kTransparentGrey = 100;

// Expects i from 0 to 255. Entry 10 has red 10, green 245 and blue 70.
std::uint32_t palette_colour(int i) {
  const auto u = static_cast<std::uint32_t>(i);
  return (u << 16) | ((255 - u) << 8) | ((u * 7) & 0xff);
}
// The first 64 entries climb from 0 to 252 in steps of 4.
int palette_alpha(int i) { return i < 64 ? i * 4 : 255; }

struct WriteCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Resizes out to the width and overwrites every element, so one vector can be reused from row to
// row.
void noisy_row(const NoisyPng& s, int y, std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(s.w));
  for (int x = 0; x < s.w; ++x) {
    const auto r = static_cast<std::uint32_t>(sample(s, x, y, 0)), g = static_cast<std::uint32_t>(sample(s, x, y, 1)),
               b = static_cast<std::uint32_t>(sample(s, x, y, 2));
    std::uint32_t a = 255, rgb = (r << 16) | (g << 8) | b;
    switch (s.kind) {
      case PngKind::rgb8:
      case PngKind::rgb16:
        break;
      case PngKind::rgba8:
      case PngKind::rgba16:
        a = static_cast<std::uint32_t>(alpha(s, x, y));
        break;
      case PngKind::palette:
        // The first sample serves as the palette index, the same value file_row stores.
        rgb = palette_colour(static_cast<int>(r));
        a = static_cast<std::uint32_t>(palette_alpha(static_cast<int>(r)));
        break;
      case PngKind::grey_alpha:
        // The multiplication copies the grey into all three colour bytes: 0x64 becomes 0x646464.
        rgb = r * 0x010101u;
        a = static_cast<std::uint32_t>(alpha(s, x, y));
        break;
      case PngKind::grey_trns:
        rgb = r * 0x010101u;
        a = r == kTransparentGrey ? 0 : 255;
        break;
      case PngKind::grey2:
        // The top two bits give a level of 0 to 3, and 85 spreads the levels over 0, 85, 170 and
        // 255. A sample of 130 is level 2, hence 170.
        rgb = (r >> 6) * 85 * 0x010101u;
        break;
    }
    out[static_cast<std::size_t>(x)] = (a << 24) | rgb;
  }
}

namespace {

struct Format {
  int depth = 8, type = PNG_COLOR_TYPE_RGB, channels = 3;
};

Format format_of(PngKind kind) {
  switch (kind) {
    case PngKind::rgb8: return {8, PNG_COLOR_TYPE_RGB, 3};
    case PngKind::rgba8: return {8, PNG_COLOR_TYPE_RGB_ALPHA, 4};
    case PngKind::rgba16: return {16, PNG_COLOR_TYPE_RGB_ALPHA, 4};
    case PngKind::rgb16: return {16, PNG_COLOR_TYPE_RGB, 3};
    case PngKind::palette: return {8, PNG_COLOR_TYPE_PALETTE, 1};
    case PngKind::grey_alpha: return {8, PNG_COLOR_TYPE_GRAY_ALPHA, 2};
    case PngKind::grey_trns: return {8, PNG_COLOR_TYPE_GRAY, 1};
    case PngKind::grey2: return {2, PNG_COLOR_TYPE_GRAY, 1};
  }
  return {};
}

// Row y in the file's own format, into row.
void file_row(const NoisyPng& s, const Format& f, int y, png_byte* row, std::size_t row_size) {
  png_byte* p = row;
  // Two-bit pixels are ORed into their bytes, so what the previous row left must be cleared. The
  // other kinds overwrite their bytes outright.
  if (s.kind == PngKind::grey2) std::fill(row, row + row_size, png_byte{0});
  const bool has_alpha = s.kind == PngKind::rgba8 || s.kind == PngKind::rgba16 || s.kind == PngKind::grey_alpha;
  for (int x = 0; x < s.w; ++x) {
    for (int c = 0; c < f.channels; ++c) {
      // The last channel of an alpha kind is not a colour sample; for grey_alpha that is channel
      // 1.
      const int v = has_alpha && c == f.channels - 1 ? alpha(s, x, y) : sample(s, x, y, c);
      if (s.kind == PngKind::grey2) {
        // Four pixels share a byte, the leftmost in the highest bits. Pixel 5 lands in row[1]
        // shifted left by 4.
        row[x / 4] = static_cast<png_byte>(row[x / 4] | ((v >> 6) << (6 - 2 * (x % 4))));
        continue;
      }
      *p++ = static_cast<png_byte>(v);
      // PNG stores 16-bit samples high byte first, so the low byte follows v.
      if (f.depth == 16) *p++ = static_cast<png_byte>(low_byte(s, x, y, c));
    }
  }
}

// Everything libpng does, behind its setjmp; false when it failed.
bool write_all(png_structp png, png_infop info, std::FILE* file, const NoisyPng& s, const Format& f, png_byte* row,
               std::size_t row_size) {
  // A libpng error jumps back here and skips destructors, so nothing below may own a resource
  // through a local object. The file, the row buffer and the libpng structs belong to
  // write_noisy_png.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_compression_level(png, s.level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), f.depth, f.type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color pal[256];
  png_byte trans[64];
  png_color_16 grey_key{};
  if (s.kind == PngKind::palette) {
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = palette_colour(i);
      pal[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    // PNG treats palette entries past the end of the tRNS list as opaque, which matches
    // palette_alpha from 64 up. Move that limit and this count, the array and the call below must
    // follow.
    for (int i = 0; i < 64; ++i) trans[i] = static_cast<png_byte>(palette_alpha(i));
    png_set_PLTE(png, info, pal, 256);
    png_set_tRNS(png, info, trans, 64, nullptr);
  }
  if (s.kind == PngKind::grey_trns) {
    grey_key.gray = kTransparentGrey;
    png_set_tRNS(png, info, nullptr, 0, &grey_key);
  }
  png_write_info(png, info);
  // Seven passes for Adam7, otherwise one. The third pass, for example, uses rows 4, 12, 20 and so
  // on.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < s.h; ++y) {
      // libpng takes from each row only the pixels of the pass: make only the rows it uses.
      const bool used = !s.interlaced || ((y - static_cast<int>(PNG_PASS_START_ROW(pass))) %
                                                  static_cast<int>(PNG_PASS_ROW_OFFSET(pass)) == 0 &&
                                              y >= static_cast<int>(PNG_PASS_START_ROW(pass)));
      if (used) file_row(s, f, y, row, row_size);
      // Called even for rows the pass does not use, because libpng counts the calls to know its
      // row and pass; the stale bytes are ignored then.
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void write_noisy_png(const std::string& path, const NoisyPng& s) {
  const std::unique_ptr<std::FILE, WriteCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) throw std::runtime_error("out of memory writing " + path);
  const Format fmt = format_of(s.kind);
  // Two bytes per channel is enough for the 16-bit kinds and more than the others need.
  std::vector<png_byte> row(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(fmt.channels) * 2);
  const bool ok = write_all(png, info, f.get(), s, fmt, row.data(), row.size());
  png_destroy_write_struct(&png, &info);
  // Thrown only after the libpng structs are freed; f closes the file as the exception leaves.
  if (!ok) throw std::runtime_error("libpng could not write " + path);
}

}  // namespace testing_support
