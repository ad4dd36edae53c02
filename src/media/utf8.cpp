/*
 * Turns UTF-8 into code points and back, keeping no state between calls. decode() alone judges
 * whether a sequence is well formed; valid() walks a text by the lengths it returns. last_start()
 * looks only at the continuation bits, so it also gives an answer for malformed text.
 */
#include "media/utf8.h"

namespace media::utf8 {

Decoded decode(std::string_view s, std::size_t at, Surrogates surrogates) {
  if (at >= s.size()) return {};
  const unsigned char c = static_cast<unsigned char>(s[at]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    return {c, 1};
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07;
  } else {
    return {};
  }
  // at is below s.size() here, so the subtraction cannot wrap, and the loop below stays inside s.
  if (len > s.size() - at) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[at + k]);
    if ((cc & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (cc & 0x3F);
  }
  // A value that fits a shorter form is refused: C0 80 gives cp 0 with len 2, below 0x80.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || cp > 0x10FFFF || (surrogate && surrogates == Surrogates::refuse)) return {};
  return {cp, len};
}

bool valid(std::string_view s, Surrogates surrogates) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i, surrogates);
    // Length 0 has to end the walk, since i would never advance past it.
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

std::size_t last_start(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The lead byte takes the top bits, then six go to each continuation byte: U+20AC becomes E2 82
// AC.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace media::utf8
