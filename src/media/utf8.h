#pragma once
// UTF-8, decoded one way for the whole game: the entry box's checks and edits,
// and on Windows the conversion of paths and text to the system's UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

namespace media::utf8 {

// What a surrogate code point (U+D800 to U+DFFF) in three-byte form counts as.
enum class Surrogates {
  refuse,  // not a character: strict UTF-8, as the game's texts must be
  accept,  // carried as it is: a Windows name may hold a lone surrogate (NTFS
           // does not check), and a path must go back to the system unchanged
};

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes taken; 0 when none start a valid sequence there
};

// The character that starts at byte `at` of text. Overlong forms, code points
// past U+10FFFF and sequences cut short are not characters.
Decoded decode(std::string_view text, std::size_t at, Surrogates surrogates = Surrogates::refuse);

// Whether text is UTF-8 throughout.
bool valid(std::string_view text, Surrogates surrogates = Surrogates::refuse);

// Where the last character of text starts: after the last byte that is not a
// continuation byte (0 for empty text).
std::size_t last_start(std::string_view text);

// cp appended to out in UTF-8 (a surrogate in its three-byte form).
void append(std::string& out, char32_t cp);

}  // namespace media::utf8
