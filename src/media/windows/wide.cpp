/*
 * Converts between UTF-16 and UTF-8 in one pass each way. Both directions let lone surrogates
 * through, which is what keeps a system path intact on a round trip. The clipboard and executable
 * path helpers end in narrow, so they follow the same rule.
 */
#include "media/windows/wide.h"

#include <windows.h>

#include <cstdint>

#include "media/utf8.h"

namespace media {

std::string narrow(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char32_t u = static_cast<std::uint16_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
      const char32_t lo = static_cast<std::uint16_t>(w[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    utf8::append(out, u);  // a lone surrogate too, in its three-byte form
  }
  return out;
}

std::wstring widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Surrogates in three bytes are let through (see the header).
    const utf8::Decoded d = utf8::decode(s, i, utf8::Surrogates::accept);
    // Nothing was decoded, so step over one byte; adding the zero length would loop forever.
    if (d.length == 0) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    if (d.code_point >= 0x10000) {
      const char32_t cp = d.code_point - 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(d.code_point));
    }
    i += d.length;
  }
  return out;
}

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
    // A cut path returns the full buffer size, so only a smaller n is complete: 260 of 260 means
    // retry with 520.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);  // the path was cut: ask again with more room
  }
  const std::size_t slash = buf.find_last_of(L"\\/");
  // The separator is kept so that a file name can be appended directly.
  return narrow(slash == std::wstring::npos ? std::wstring() : buf.substr(0, slash + 1));
}

}  // namespace media
