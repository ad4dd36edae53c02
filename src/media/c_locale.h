#pragma once
// Numbers read the same whatever locale the player's system is set to.
namespace media {

// strtod in the C locale (a point, never a comma): the whole of text, which the
// caller has already checked to be a plain decimal number.
double strtod_c_locale(const char* text);

}  // namespace media
