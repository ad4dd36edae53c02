#pragma once
// A clickable picture. It looks at the pointer and the left button when drawn
// and answers each press of the left button on it once.
#include <string>

#include "media/picture.h"
#include "media/geometry.h"

class button {
 public:
  button(int x, int y, const std::string& img, double scale);

  // Paint the button; true when this call sees a new press of the left button on it.
  bool draw(SDL_Surface* surface);

  media::Picture img;
  media::Rect rect;
  bool clicked = false;  // the press latch: set by a press answered, cleared when the left button is up
};
