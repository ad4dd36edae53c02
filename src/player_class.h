#pragma once
// The runner: the player's picture, standing near the left edge and jumping
// while Space or W is held. Its motion is whole-pixel and exact.
#include <string>

#include "cactus_class.h"
#include "media/input.h"
#include "media/picture.h"
#include "media/geometry.h"

class player {
 public:
  // y is the row the runner stands on (the row just below its picture).
  player(const std::string& img, double scale, int x, int y);
  // The same from a picture already in memory.
  player(const media::Picture& source, double scale, int x, int y);

  void draw(SDL_Surface* win) const;
  // One frame of vertical motion, then a take-off if a jump key is held on the ground.
  void jump(const media::KeySnapshot& userInput);
  bool check_collosion(const cactus& obstacle) const;

  media::Picture img;
  media::Rect rect;
  int groundY;
  int vely = 0;
  int jump_power = 27;
  int jump_resistance = 1;
};
