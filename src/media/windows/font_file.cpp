/*
 * Gives the path of the font beside the executable, or throws FontError.
 */
#include <windows.h>

#include "media/font_file.h"
#include "media/text.h"
#include "media/windows/wide.h"

namespace media {

std::string locate_freesans_bold() {
  const std::string folder = executable_folder();
  const std::string file = folder + "freesansbold.ttf";
  const DWORD attributes = GetFileAttributesW(widen(file).c_str());
  // With no folder the bare name would be looked up in the working directory, so that counts as
  // missing.
  if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FontError("the FreeSans Bold font (freesansbold.ttf) is missing beside the game: " + file);
  return file;
}

}  // namespace media
