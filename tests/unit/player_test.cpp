/*
 * Checks the runner's standing position, jump arc, key handling, drawing and collision against
 * exact pixel numbers. The tests build their players from a picture painted on the spot, so the
 * expected figures follow from its 40 by 80 size. One call to jump is one frame: it takes the keys
 * held and updates rect.y and vely. The arc and key tests run many such calls through heights and
 * compare the list it returns. Heights count upwards from groundY, while y grows downwards.
 */
#include <ostream>
#include <gtest/gtest.h>

#include <set>

#include "player_class.h"
#include "support/fake_platform.h"

using media::Colour;
using media::Rect;
using media::KeySnapshot;
using testing_support::AssetDir;

namespace {

struct Runner : ::testing::Test {
  AssetDir dir;
  // The last argument is the row just below the feet, not the top of the picture: at factor 1 the
  // top lands on 590 - 80 = 510, which is also groundY.
  player make() {
    testing_support::write_png("runner.png", 40, 80, {255, 0, 255});
    return player("runner.png", 1, 50, 590);
  }
  // Heights above the standing row as drawn in frames 0..frames-1, with keys(frame) held.
  template <class Keys>
  std::vector<int> heights(player& p, int frames, Keys keys) {
    std::vector<int> h;
    for (int f = 0; f < frames; ++f) {
      p.jump(keys(f));
      // Recorded after the call, so entry f is what frame f draws, and 0 means on the row.
      h.push_back(p.groundY - p.rect.y);
      EXPECT_LE(p.rect.y, p.groundY);
    }
    return h;
  }
};

TEST_F(Runner, StandsOnItsRow) {
  player p = make();
  EXPECT_EQ(p.rect.x, 50);
  EXPECT_EQ(p.rect.y, 510);
  EXPECT_EQ(p.groundY, 510);
  EXPECT_EQ(p.rect.w, 40);
  EXPECT_EQ(p.rect.h, 80);
  EXPECT_EQ(p.vely, 0);
  // Keys other than the jump keys must leave a standing runner alone.
  p.jump(KeySnapshot{SDLK_b, SDLK_a});
  EXPECT_EQ(p.rect.y, 510);
  EXPECT_EQ(p.vely, 0);
}

// Each airborne frame moves by vely and then lowers it by one, so the heights are 27, 27 + 26 =
// 53, 53 + 25 = 78 and so on. The top, 378, is reached in frame 27 and held in frame 28, where
// vely is 0.
TEST_F(Runner, OneFrameOfSpaceGivesTheWholeArc) {
  player p = make();
  const std::vector<int> h = heights(p, 60, [](int f) { return f == 0 ? KeySnapshot{SDLK_SPACE} : KeySnapshot{}; });
  const std::vector<int> first28 = {0,   27,  53,  78,  102, 125, 147, 168, 188, 207, 225, 242, 258, 273,
                                    287, 300, 312, 323, 333, 342, 350, 357, 363, 368, 372, 375, 377, 378};
  // The closed form of that sum. One of n and 55 - n is even, so the halving is exact; at n = 55
  // it gives 0, the landing.
  for (int n = 0; n <= 55; ++n) EXPECT_EQ(h[static_cast<std::size_t>(n)], n * (55 - n) / 2) << "frame " << n;
  for (int n = 0; n < 28; ++n) EXPECT_EQ(h[static_cast<std::size_t>(n)], first28[static_cast<std::size_t>(n)]);
  EXPECT_EQ(h[28], 378);
  EXPECT_EQ(h[54], 27);
  for (int n = 55; n < 60; ++n) EXPECT_EQ(h[static_cast<std::size_t>(n)], 0) << "frame " << n;
  EXPECT_EQ(p.vely, 0);
}

TEST_F(Runner, VelocityAfterEachFrame) {
  player p = make();
  p.jump(KeySnapshot{SDLK_SPACE});
  EXPECT_EQ(p.vely, 27);
  EXPECT_EQ(p.rect.y, p.groundY);  // drawn standing in the take-off frame
  for (int n = 1; n <= 54; ++n) {
    p.jump(KeySnapshot{});
    EXPECT_EQ(p.vely, 27 - n) << n;
  }
  // Frame 55 falls the last 27 pixels, from vely -27. Landing must also clear the speed, or the
  // runner would sink below its row.
  p.jump(KeySnapshot{});
  EXPECT_EQ(p.vely, 0);
  EXPECT_EQ(p.rect.y, p.groundY);
}

struct KeysCase {
  const char* name;
  int from, to;  // frames with the key held (inclusive), after a take-off in frame 0 by Space
  SDL_Keycode key;
  // Take-off and landing frames both count, as the runner is drawn at height 0 in them.
  std::vector<int> frames_on_row;  // in frames 0..119
  // Lets a failing case print its name instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& o, const KeysCase& c) { return o << c.name; }
};

class JumpKeys : public Runner, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(JumpKeys, TakeOffOnlyFromTheRow) {
  const KeysCase& c = GetParam();
  player p = make();
  const std::vector<int> h = heights(p, 120, [&](int f) {
    if (f == 0) return KeySnapshot{SDLK_SPACE};
    return f >= c.from && f <= c.to ? KeySnapshot{c.key} : KeySnapshot{};
  });
  std::vector<int> on_row;
  for (int f = 0; f < 120; ++f)
    if (h[static_cast<std::size_t>(f)] == 0) on_row.push_back(f);
  std::vector<int> expected = c.frames_on_row;
  EXPECT_EQ(on_row, expected) << c.name;
}

std::vector<int> from_to(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}
std::vector<int> with(std::vector<int> a, std::vector<int> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A jump lasts 55 frames. A key still down in frame 55 starts the next jump in the landing frame
// itself, so the row is touched only there and again at 110. A key released by frame 20 is not
// remembered, and the runner stays down from 55 on.
INSTANTIATE_TEST_SUITE_P(
    Runner, JumpKeys,
    ::testing::Values(KeysCase{"held only in the air is ignored", 10, 20, SDLK_SPACE, with({0}, from_to(55, 119))},
                      KeysCase{"held into the landing frame takes off again", 50, 56, SDLK_SPACE, with({0, 55}, from_to(110, 119))},
                      KeysCase{"W works as Space", 50, 56, SDLK_w, with({0, 55}, from_to(110, 119))},
                      KeysCase{"held all the time repeats equal jumps", 1, 1000, SDLK_SPACE, {0, 55, 110}},
                      KeysCase{"another key does nothing", 50, 60, SDLK_b, with({0}, from_to(55, 119))}));

TEST_F(Runner, SpaceAndWTogetherStartOneJump) {
  player p = make();
  p.jump(KeySnapshot{SDLK_SPACE, SDLK_w});
  EXPECT_EQ(p.vely, 27);
  // Still holding both keys in the air must not restart or double the jump: it rises by 27 and
  // slows to 26.
  p.jump(KeySnapshot{SDLK_SPACE, SDLK_w});
  EXPECT_EQ(p.groundY - p.rect.y, 27);
  EXPECT_EQ(p.vely, 26);
}

TEST_F(Runner, DrawPaintsWithoutMoving) {
  player p = make();
  media::SurfacePtr win = testing_support::window_surface();
  media::fill(win.get(), Colour{255, 255, 255});
  p.draw(win.get());
  p.draw(win.get());
  EXPECT_EQ(p.rect.y, 510);
  // The first two points are opposite corners inside the picture; the next two lie just below and
  // just right of it. The extra parentheses keep the commas in the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(media::pixel_at(win.get(), 50, 510), (Colour{255, 0, 255}));
  EXPECT_EQ(media::pixel_at(win.get(), 89, 589), (Colour{255, 0, 255}));
  EXPECT_EQ(media::pixel_at(win.get(), 50, 590), (Colour{255, 255, 255}));
  EXPECT_EQ(media::pixel_at(win.get(), 90, 550), (Colour{255, 255, 255}));
}

TEST_F(Runner, CollisionNeedsASharedPixel) {
  player p = make();  // x 50..89, y 510..589
  cactus c("imgs/cactus.png", 0.9, 8, 900, 580);
  struct Case {
    Rect r;
    bool hit;
  } cases[] = {{{90, 520, 36, 54}, false},   // touching the runner's right edge
               {{89, 520, 36, 54}, true},    // one column shared
               {{60, 456, 36, 54}, false},   // its bottom on the runner's top edge
               {{89, 457, 36, 54}, true},    // one pixel shared
               {{950, 526, 36, 54}, false}};
  // Right and bottom edges are exclusive. A top of 456 with height 54 ends on row 509, just above
  // the runner; 457 reaches row 510 and shares pixel (89, 510).
  for (const Case& k : cases) {
    c.rect = k.r;
    EXPECT_EQ(p.check_collosion(c), k.hit) << k.r.x << "," << k.r.y;
  }
}

TEST_F(Runner, MadeFromAPictureInMemory) {
  testing_support::write_png("runner.png", 40, 80, {255, 0, 255});
  const media::Picture src = media::load_png("runner.png");
  const player p(src, 0.5, 50, 590);
  // Half of 80 is 40, and the feet stay at 590, so groundY moves down to 550.
  EXPECT_EQ(p.rect.h, 40);
  EXPECT_EQ(p.groundY, 550);
  EXPECT_THROW(player(src, 0, 50, 590), media::LoadError);
  EXPECT_THROW(player("gone.png", 1, 50, 590), media::LoadError);
}

}  // namespace
