/*
 * Converts between Windows' UTF-16 and the UTF-8 used for std::string, and builds the clipboard
 * text and the executable's folder on narrow(). narrow() carries lone surrogates through and
 * widen() lets them back in, so a wide string that goes through both returns unchanged. Bytes
 * widen() cannot decode become U+FFFD instead of failing the call.
 */
#include "media/wide.h"

#include <windows.h>

#include <cstdint>

namespace media {

std::string narrow(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  auto put = [&out](std::uint32_t cp) {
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
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::uint32_t u = static_cast<std::uint16_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
      const std::uint32_t lo = static_cast<std::uint16_t>(w[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    put(u);  // a lone surrogate too, in its three-byte form
  }
  return out;
}

std::wstring widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    }
    // len stays 0 for a stray continuation byte or a lead from F8 up; a sequence cut short by the
    // end of s fails here before its bytes are read.
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are not characters;
    // surrogates in three bytes are let through (see the header).
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      out.push_back(L'\xFFFD');
      // Only one byte is skipped, so a good character after a broken lead survives: E2 41 gives
      // U+FFFD, then A.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, split into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += len;
  }
  return out;
}

// Stops at the first null or after units, whichever comes first, so the text needs no terminator;
// a null pointer gives an empty string.
std::string clipboard_text_utf8(const wchar_t* text, std::size_t units) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < units && text[n] != L'\0') ++n;
  return narrow(std::wstring_view(text, n));
}

std::string executable_folder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A cut path returns the full buffer size, so only a smaller n is a complete length.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);  // the path was cut: ask again with more room
  }
  // The last separator is kept, so a file name can be appended directly; without one the result is
  // empty, as on failure.
  const std::size_t slash = buf.find_last_of(L"\\/");
  return narrow(slash == std::wstring::npos ? std::wstring() : buf.substr(0, slash + 1));
}

}  // namespace media
