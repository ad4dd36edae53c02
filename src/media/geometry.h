#pragma once
// Whole-pixel geometry: rectangles, colours and the rounding rule that turns a
// fractional position or size into whole pixels.
#include <SDL.h>

#include <climits>
#include <cmath>

namespace media {

// Axis-aligned rectangle of whole pixels. It covers x .. x+w-1 and y .. y+h-1:
// the right and bottom edges are outside, and a rectangle with no width or
// height covers nothing.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  constexpr bool empty() const { return w <= 0 || h <= 0; }
  constexpr SDL_Rect sdl() const { return SDL_Rect{x, y, w, h}; }
};

// True only when the two share at least one pixel; touching edges do not count.
constexpr bool overlaps(const Rect& a, const Rect& b) {
  if (a.empty() || b.empty()) return false;
  // Widen to 64 bits so rectangles near the int limits cannot overflow.
  const long long ax1 = static_cast<long long>(a.x) + a.w, ay1 = static_cast<long long>(a.y) + a.h;
  const long long bx1 = static_cast<long long>(b.x) + b.w, by1 = static_cast<long long>(b.y) + b.h;
  return a.x < bx1 && b.x < ax1 && a.y < by1 && b.y < ay1;
}

// A point on the left or top edge is inside, one on the right or bottom edge is outside.
constexpr bool contains(const Rect& r, int px, int py) {
  return px >= r.x && py >= r.y && static_cast<long long>(px) < static_cast<long long>(r.x) + r.w &&
         static_cast<long long>(py) < static_cast<long long>(r.y) + r.h;
}

struct Colour {
  Uint8 r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Colour, Colour) = default;
};

// The nearest whole number to v, halves away from zero (2.5 -> 3, -2.5 -> -3).
// Values beyond the int range give the nearest int; NaN gives INT_MIN.
inline int to_pixels(double v) {
  const double r = std::round(v);
  if (!(r > static_cast<double>(INT_MIN))) return INT_MIN;  // also NaN
  if (r > static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

}  // namespace media
