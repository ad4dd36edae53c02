#pragma once
// Where the FreeSans Bold face ("freesansbold.ttf") is on this system: through
// fontconfig on Linux (font_file_fontconfig.cpp), beside the executable on
// Windows, where the game ships it (font_file_win.cpp).
#include <string>

namespace media {

// The font file's path; throws FontError naming the face when it is not there.
std::string locate_freesans_bold();

}  // namespace media
