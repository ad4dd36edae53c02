/*
 * Polls the mouse while painting, so a press is seen only if a draw happens while the button is
 * down.
 */
#include "button_class.h"

#include "media/platform.h"

button::button(int x, int y, const std::string& img_path, double scale)
    : img(media::scaled_image(img_path, scale)), rect{x, y, img.width(), img.height()} {}

bool button::draw(SDL_Surface* surface) {
  bool answer = false;
  const media::MouseState m = media::current_platform().mouse();
  // A press begun elsewhere and dragged onto the picture counts too.
  if (contains(rect, m.x, m.y) && m.left() && !clicked) {
    clicked = true;
    answer = true;
  }
  if (!m.left()) clicked = false;
  img.draw(surface, rect.x, rect.y);
  return answer;
}
