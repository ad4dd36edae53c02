/*
 * Asks fontconfig for its closest match to a bold FreeSans, copies the answer's file, family and
 * weight, and returns the path only if they pass the check at the end.
 */
#include <fontconfig/fontconfig.h>

#include "media/font_file.h"
#include "media/text.h"

namespace media {

std::string locate_freesans_bold() {
  if (!FcInit()) throw FontError("fontconfig could not start; the FreeSans Bold font (freesansbold.ttf) cannot be found");
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("FreeSans:bold"));
  // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
  // rules, then defaults for what is still unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  // These stay empty and zero without a match or when a property is missing, so the check below
  // throws.
  std::string file, family;
  int weight = 0;
  if (match) {
    FcChar8* v = nullptr;
    // v points into match's own memory, so the text is copied before match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &v) == FcResultMatch) file = reinterpret_cast<const char*>(v);
    if (FcPatternGetString(match, FC_FAMILY, 0, &v) == FcResultMatch) family = reinterpret_cast<const char*>(v);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternDestroy(match);
  }
  // fontconfig always offers some face; only the real one will do (FreeSans
  // Bold reports itself as demibold).
  if (family != "FreeSans" || weight < FC_WEIGHT_DEMIBOLD || file.empty())
    throw FontError("the FreeSans Bold font (freesansbold.ttf, Debian package fonts-freefont-ttf) is not installed");
  return file;
}

}  // namespace media
