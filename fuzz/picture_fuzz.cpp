// Any bytes as a picked picture: decoded as a PNG, made into the 200 x 200
// preview and scaled by a factor into a runner, as the picker and the runner do.
//
// Input: one flags byte, eight bytes of factor, then the file's bytes. Flag
// bit 0 rewrites every chunk's CRC before loading, so mutations get past the
// decoder's checksum test and reach the chunk contents; bit 1 reads the factor
// as a raw double (any value, NaN and infinities included) rather than as a
// fraction in 0..4.
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/picture.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t crc32_of(const unsigned char* p, std::size_t n) {
  static std::uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void fix_crcs(std::vector<unsigned char>& b) {
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::uint32_t len = (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                              (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
    if (len > b.size() - at - 12) break;
    const std::uint32_t c = crc32_of(&b[at + 4], len + 4);
    for (int i = 0; i < 4; ++i) b[at + 8 + len + i] = static_cast<unsigned char>(c >> (24 - 8 * i));
    at += 12 + len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint8_t flags = data[0];
  double factor = 0;
  if (flags & 2) {
    std::memcpy(&factor, data + 1, sizeof factor);
  } else {
    std::uint32_t n = 0;
    std::memcpy(&n, data + 1, sizeof n);
    factor = 4.0 * n / 4294967295.0;
  }
  std::vector<unsigned char> file(data + 9, data + size);
  if (flags & 1) fix_crcs(file);

  const long live = media::live_pictures();
  {
    media::Picture natural;
    try {
      natural = media::load_png_bytes(file.data(), file.size());
    } catch (const media::LoadError&) {
      check(media::live_pictures() == live);
      return 0;
    }
    check(natural.width() > 0 && natural.height() > 0);
    check(static_cast<long long>(natural.width()) * natural.height() <= media::kMaxPixels);
    check(natural.surface()->format->format == SDL_PIXELFORMAT_ARGB8888);

    const media::Picture preview = media::resized(natural, 200, 200);
    check(preview.width() == 200 && preview.height() == 200);

    const std::optional<media::Size> want = media::scaled_size(natural.width(), natural.height(), factor);
    try {
      const media::Picture runner = media::scaled(natural, factor);
      check(want && runner.width() == want->w && runner.height() == want->h);
    } catch (const media::LoadError&) {
      check(!want);
    }
  }
  check(media::live_pictures() == live);
  return 0;
}
