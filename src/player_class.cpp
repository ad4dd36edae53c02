/*
 * Moves the runner one frame per jump call; rows grow downward, so positive vely rises.
 */
#include "player_class.h"

// img is declared before rect and groundY, so its height is known when they are computed.
player::player(const std::string& img_path, double scale, int x, int y)
    : img(media::scaled_image(img_path, scale)),
      rect{x, y - img.height(), img.width(), img.height()},
      groundY(y - img.height()) {}

player::player(const media::Picture& source, double scale, int x, int y)
    : img(media::scaled(source, scale)),
      rect{x, y - img.height(), img.width(), img.height()},
      groundY(y - img.height()) {}

void player::draw(SDL_Surface* win) const { img.draw(win, rect.x, rect.y); }

void player::jump(const media::KeySnapshot& userInput) {
  // With 27 and 1 it climbs 27 + 26 + ... + 1 = 378 rows and lands on the 55th frame.
  rect.y -= vely;
  if (rect.y < groundY) {
    vely -= jump_resistance;
  } else {
    rect.y = groundY;
    vely = 0;
  }
  // Landing and taking off can fall in the same frame.
  if ((userInput.held(SDLK_SPACE) || userInput.held(SDLK_w)) && rect.y == groundY) vely = jump_power;
}

bool player::check_collosion(const cactus& obstacle) const { return overlaps(rect, obstacle.rect); }
