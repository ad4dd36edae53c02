#include "cactus_class.h"

cactus::cactus(const std::string& img_path, double scale, double speed, int x, int y, media::RandomSource source)
    : img(media::scaled_image(img_path, scale)),
      rect{x, y - img.height(), img.width(), img.height()},
      scroll_speed(speed),
      random(std::move(source)) {}

void cactus::draw(SDL_Surface* win) {
  img.draw(win, rect.x, rect.y);
  rect.x = media::to_pixels(rect.x - scroll_speed);
  if (rect.x < 0) {
    // A waiting frame: the chance of a respawn grows as the pause goes on, so
    // the pause is uniform over 0..100 frames and never longer.
    if (random(cactus_spawn_chanse, kRespawnRoll) == kRespawnRoll) {
      rect.x = kRespawnX;
      cactus_spawn_chanse = 0;
    } else {
      ++cactus_spawn_chanse;
    }
  }
}
