#pragma once
// A band of scenery that scrolls leftwards without end: two copies of one
// picture side by side, wrapping back to x 0 once the first copy is well gone.
//
// A layer is drawn straight onto the frame's white fill, before anything else
// and clear of the other layer's band, so its picture is composed onto white
// once, when it is made, and copied from then on: the same pixels as blending
// it every frame, for a fraction of the work.
#include <string>

#include "media/picture.h"
#include "media/geometry.h"

class bg {
 public:
  bg(const std::string& img, double scale, double scroll_speed, int x, int y);

  // Paint the layer where it stands, then move it one step left (and wrap).
  void draw(SDL_Surface* win);

  media::Picture img;  // opaque: composed onto the frame's white
  media::Rect rect;
  double scroll_speed;
};
