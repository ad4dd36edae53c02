#pragma once
// A failure that ends the game, told to the player before the game exits.
#include <string>

namespace media {

// The game window's caption, which also heads whatever the game shows outside it.
inline constexpr const char* kGameCaption = "Leapwick.game";

// Writes line (one line, without its newline) to stderr. Where a windowed
// program has no console to show that on (Windows), it also shows the line in
// a message box captioned kGameCaption, and returns once the player has
// closed it. Only for failures that end the game: faults it goes on after
// stay on stderr alone.
void tell_fatal(const std::string& line);

}  // namespace media
