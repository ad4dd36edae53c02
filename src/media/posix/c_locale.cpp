/*
 * Parses numbers with a point as the decimal mark, whatever locale the process has set.
 */
#include <locale.h>
#include <stdlib.h>

#include "media/c_locale.h"

namespace media {

double strtod_c_locale(const char* text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text, nullptr, c_locale);
}

}  // namespace media
