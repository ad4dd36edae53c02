#pragma once
// The obstacle: stands on a baseline, scrolls leftwards, and once its left
// edge has passed the window's left edge comes back at the right after a
// random pause of 0 to 100 frames.
#include <string>

#include "media/picture.h"
#include "media/random.h"
#include "media/geometry.h"

class cactus {
 public:
  // y is the baseline: the row just below the picture's lowest row.
  cactus(const std::string& img, double scale, double scroll_speed, int x, int y,
         media::RandomSource random = media::default_random());

  // Paint, move one step left, and while waiting decide on the respawn.
  void draw(SDL_Surface* win);

  media::Picture img;
  media::Rect rect;
  double scroll_speed;
  int cactus_spawn_chanse = 0;  // waiting frames of this pause so far, 0..100
  media::RandomSource random;

  static constexpr int kRespawnX = 950;
  static constexpr int kRespawnRoll = 100;
};
