#include "bg_class.h"

namespace {
constexpr int kSecondCopyLimit = 900;  // the window's width: no second copy needed past it
constexpr int kWrapMargin = -10;       // wrap once the first copy's right edge is further left than this
constexpr media::Colour kFrameFill{255, 255, 255};  // what every frame of play is filled with before the layers
}  // namespace

bg::bg(const std::string& img_path, double scale, double speed, int x, int y)
    : img(media::flattened_onto(media::scaled_image(img_path, scale), kFrameFill)),
      rect{x, y, img.width(), img.height()},
      scroll_speed(speed) {}

void bg::draw(SDL_Surface* win) {
  img.draw(win, rect.x, rect.y);
  if (rect.x + rect.w < kSecondCopyLimit) img.draw(win, rect.x + rect.w, rect.y);
  rect.x = media::to_pixels(rect.x - scroll_speed);
  if (rect.x + rect.w < kWrapMargin) rect.x = 0;
}
