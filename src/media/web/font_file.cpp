#include <sys/stat.h>

#include "media/font_file.h"
#include "media/text.h"

namespace media {

// The page brings the face in its data file, beside the game's pictures.
std::string locate_freesans_bold() {
  const std::string file = "/freesansbold.ttf";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw FontError("the FreeSans Bold font (freesansbold.ttf) is missing from the page's data: " + file);
  return file;
}

}  // namespace media
