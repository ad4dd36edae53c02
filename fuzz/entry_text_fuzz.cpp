// Any clipboard bytes through the paste decoding and the number grammar, as
// the setup screen does on Ctrl+V and Return, checked against what each step
// promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "entry_text.h"
#include "media/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The grammar written a second way, for texts short enough for std::regex.
bool grammar_says_number(const std::string& t) {
  static const std::regex number(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  return std::regex_match(t, number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> pasted = decode_paste(bytes);
  check(pasted.has_value() == (size > 0 && media::utf8::valid(bytes)));
  // The typed text is the raw bytes as they came (key presses are not checked
  // for UTF-8 before they reach the box), so the grammar must take any bytes.
  const std::string text = pasted ? *pasted : std::string(bytes);
  if (pasted) {
    check(pasted->find('\0') == std::string::npos);
    check(media::utf8::valid(*pasted));
  }

  const std::string compact = remove_blanks(text);
  check(compact.find(' ') == std::string::npos);
  const std::optional<double> number = parse_number(compact);
  if (number) {
    check(!std::isnan(*number));
    check(compact.find_first_not_of("0123456789+-.eE") == std::string::npos);
    // The same text read by strtod (this process runs in the C locale) gives the same value.
    check(std::strtod(compact.c_str(), nullptr) == *number);
  }
  if (compact.size() <= 256) check(number.has_value() == grammar_says_number(compact));

  // Backspace keeps valid text valid, one character at a time, down to empty.
  if (pasted) {
    std::string t = *pasted;
    while (!t.empty()) {
      const std::size_t before = t.size();
      pop_last_char(t);
      check(t.size() < before && before - t.size() <= 4);
      check(media::utf8::valid(t));
    }
    pop_last_char(t);
    check(t.empty());
  }
  return 0;
}
