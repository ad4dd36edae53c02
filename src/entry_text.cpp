/*
 * Cleans and parses the entry box's text without shared state; the setup screen strips blanks
 * first, because parse_number refuses them.
 */
#include "entry_text.h"

#include "media/c_locale.h"
#include "media/utf8.h"

std::string remove_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<double> parse_number(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && digit(t[i])) ++i, ++int_digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover text refuses the whole entry: for "1,5" the scan stops at i = 1 while n is 3.
  if (i != n) return std::nullopt;
  // The text is now known to be a plain decimal number, which strtod in the C
  // locale reads exactly (and turns overflow into infinity, underflow into 0).
  const std::string s(t);
  // The copy supplies the closing NUL, which a string_view need not have.
  return media::strtod_c_locale(s.c_str());
}

std::optional<std::string> decode_paste(std::string_view bytes) {
  if (!media::utf8::valid(bytes)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  // Dropping NULs cannot break a character, since no multi-byte UTF-8 sequence contains a zero
  // byte.
  for (char c : bytes)
    if (c != '\0') out.push_back(c);
  return out;
}

// Erases through to the end, so "aé" loses two bytes and leaves "a".
void pop_last_char(std::string& text) { text.erase(media::utf8::last_start(text)); }
