// The layers are composed once onto the white every frame of play is filled
// with, then copied: a frame must show exactly the colours it showed when they
// were blended every frame.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "support/game_fixture.h"

namespace {

using media::Colour;
using media::Picture;

// Every alpha with varied colours: along a row the alpha runs through all 256
// values, shifted from row to row, so runs of clear, opaque and partial pixels
// meet at every offset.
Picture every_alpha(int w, int h) {
  Picture p = media::make_picture(w, h);
  SDL_Surface* s = p.surface();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Uint32 a = Uint32(x + 37 * y) & 255, r = Uint32(x * 7) & 255, g = Uint32(y * 13) & 255, b = Uint32(x ^ y) & 255;
      static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = a << 24 | r << 16 | g << 8 | b;
    }
  return p;
}

void write_every_alpha_png(const std::string& path, int w, int h) {
  if (IMG_SavePNG(every_alpha(w, h).surface(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

media::SurfacePtr filled_surface(int w, int h, Uint32 format, Colour c) {
  media::SurfacePtr s = media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
  media::fill(s.get(), c);
  return s;
}

// Where two surfaces of one format first show different colours (the fourth
// byte of an RGB888 pixel is padding and shows nothing; in ARGB8888 on a
// window it shows nothing either), or "" when they show the same everywhere.
std::string first_difference(SDL_Surface* a, SDL_Surface* b) {
  const Uint32 shown = a->format->Rmask | a->format->Gmask | a->format->Bmask;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) {
      const Uint32 pa = static_cast<const Uint32*>(a->pixels)[y * a->pitch / 4 + x] & shown;
      const Uint32 pb = static_cast<const Uint32*>(b->pixels)[y * b->pitch / 4 + x] & shown;
      if (pa != pb) {
        std::ostringstream o;
        o << "at " << x << ", " << y << ": " << std::hex << pa << " against " << pb;
        return o.str();
      }
    }
  return "";
}

// A flattened picture drawn onto its colour, wholly or partly on the surface,
// against the picture itself blended there; and, being opaque, the same onto
// any other colour, even when blended rather than copied.
TEST(Flatten, ShowsWhatThePictureBlendedOntoItsColourShows) {
  const Picture src = every_alpha(300, 40);
  const Colour unders[] = {{255, 255, 255}, {220, 220, 220}, {0, 0, 0}, {12, 200, 77}};
  const std::pair<int, int> places[] = {{0, 0}, {7, 3}, {-5, -3}, {-290, 10}, {40, 30}, {-20, 50}, {-300, 0}, {320, 0}};
  for (Uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
    for (Colour under : unders) {
      const Picture flat = media::flattened_onto(src, under);
      ASSERT_EQ(flat.width(), src.width());
      ASSERT_EQ(flat.height(), src.height());
      Picture flat_blended = flat.clone();
      SDL_SetSurfaceBlendMode(flat_blended.surface(), SDL_BLENDMODE_BLEND);
      for (auto [x, y] : places) {
        media::SurfacePtr blended = filled_surface(320, 60, format, under);
        src.draw(blended.get(), x, y);
        media::SurfacePtr copied = filled_surface(320, 60, format, under);
        flat.draw(copied.get(), x, y);
        constexpr Colour kOther{90, 10, 160};
        media::SurfacePtr copied_elsewhere = filled_surface(320, 60, format, kOther);
        flat.draw(copied_elsewhere.get(), x, y);
        media::SurfacePtr blended_elsewhere = filled_surface(320, 60, format, kOther);
        flat_blended.draw(blended_elsewhere.get(), x, y);
        const std::string where = std::string(SDL_GetPixelFormatName(format)) + ", under " + std::to_string(under.r) +
                                  "/" + std::to_string(under.g) + "/" + std::to_string(under.b) + ", at " +
                                  std::to_string(x) + ", " + std::to_string(y);
        EXPECT_EQ(first_difference(copied.get(), blended.get()), "") << where;
        EXPECT_EQ(first_difference(blended_elsewhere.get(), copied_elsewhere.get()), "") << where << ", blended";
      }
    }
  }
}

// The shell's frames against the same game with its layers blended every frame,
// as they were before: ground and sky pictures with every alpha, at the sizes of
// the game's own (1400 x 90 and 1400 x 300), in the shell's places, scrolling
// fast so that within the run each stands at x 0, partly off the window, with
// its second copy, and wraps, more than once.
class ComposedLayers : public testing_support::GameFixture {};

TEST_F(ComposedLayers, FramesOfPlayShowWhatBlendingEveryFrameShowed) {
  write_every_alpha_png("imgs/ground.png", 1400, 90);
  write_every_alpha_png("imgs/sky.png", 1400, 300);
  start_play();

  media::SurfacePtr old_win = testing_support::window_surface();
  Game old{pf, old_win.get(), [](int lo, int) { return lo; }};
  load_shell_pictures(old);
  ASSERT_TRUE(take_picture(old, g.img_dir));
  old.img_dir = g.img_dir;
  old.size = g.size;
  make_play_objects(old);
  // The layers' pictures as loaded and scaled, not composed: blended when drawn.
  old.ground->img = media::resized(media::load_png("imgs/ground.png"), old.ground->rect.w, old.ground->rect.h);
  old.sky->img = media::resized(media::load_png("imgs/sky.png"), old.sky->rect.w, old.sky->rect.h);

  int wraps = 0;
  for (int frame = 0; frame < 150; ++frame) {
    for (Game* game : {&g, &old}) {
      game->ground->scroll_speed = 23.5;
      game->sky->scroll_speed = 17.25;
    }
    const int x_before = g.sky->rect.x;
    draw(g, win(), frame * 0.1);
    draw(old, old_win.get(), frame * 0.1);
    ASSERT_EQ(first_difference(win(), old_win.get()), "") << "frame " << frame << ", ground at x " << g.ground->rect.x
                                                           << ", sky at x " << g.sky->rect.x << " after the move";
    wraps += g.sky->rect.x > x_before ? 1 : 0;
  }
  EXPECT_GE(wraps, 2);
}

}  // namespace
