#pragma once
// Windows only: the game's text and paths are UTF-8 throughout; Windows speaks
// UTF-16 (wchar_t). These convert at the door. A Windows name may hold a lone
// surrogate (NTFS does not check): it is carried in UTF-8's three-byte form
// (which strict UTF-8 refuses), so a path from the system goes back to it
// unchanged, and clipboard text holding one is refused by the game's UTF-8
// check as any other invalid text.
#include <cstddef>
#include <string>
#include <string_view>

namespace media {

// UTF-16 to UTF-8, lone surrogates as above.
std::string narrow(std::wstring_view utf16);
// UTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// The clipboard's CF_UNICODETEXT as UTF-8: the text up to its terminating NUL,
// looking at no more than `units` code units (the size of the clipboard's
// memory, which need not hold a terminator).
std::string clipboard_text_utf8(const wchar_t* text, std::size_t units);

// The folder of the running executable, UTF-8, ending with a backslash.
std::string executable_folder();

}  // namespace media
