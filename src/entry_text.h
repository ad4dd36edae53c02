#pragma once
// The text of the setup screen's entry box: the number it must hold, and what
// a paste may put into it.
#include <optional>
#include <string>
#include <string_view>

// Remove every blank (space character).
std::string remove_blanks(std::string_view text);

// One decimal number and nothing else: an optional sign, digits with at most
// one point and a digit on at least one side of it, then optionally e or E, an
// optional sign and digits. No hex, no "inf" or "nan", no white space, no comma.
// A number too large for a double comes back infinite; one too small, as 0.
std::optional<double> parse_number(std::string_view text);

// Clipboard bytes to entry text: UTF-8 with every NUL removed; empty content
// gives empty text. Nothing (no paste) for bytes that are not UTF-8; a
// clipboard that offers no such content at all gives no bytes to decode.
std::optional<std::string> decode_paste(std::string_view bytes);

// Remove the last character (a whole UTF-8 sequence, not a byte).
void pop_last_char(std::string& text);
