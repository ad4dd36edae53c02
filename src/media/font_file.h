#pragma once
// Where the FreeSans Bold face ("freesansbold.ttf") is on this system, each
// system's answer in its own folder's font_file.cpp: through fontconfig on
// Linux (linux/), beside the executable on Windows, where the game ships it
// (windows/), and in the page's data in the browser, where the page brings it
// (web/).
#include <string>

namespace media {

// The font file's path; throws FontError naming the face when it is not there.
std::string locate_freesans_bold();

}  // namespace media
