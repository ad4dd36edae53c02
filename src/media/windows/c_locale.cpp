/*
 * Parses a double with "." as the decimal point, whatever locale is set.
 */
#include <locale.h>
#include <stdlib.h>

#include "media/c_locale.h"

namespace media {

double strtod_c_locale(const char* text) {
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  return _strtod_l(text, nullptr, c_locale);
}

}  // namespace media
