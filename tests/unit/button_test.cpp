/*
 * Drives a button with a scripted pointer, one draw per frame, and checks the answer that draw
 * returns. A true answer needs the left button down over the picture and the latch clear; it sets
 * the latch, which holds until a draw sees the left button up, wherever the pointer is then. The
 * fixture's one button keeps its latch from call to call, so the order of the steps in a test
 * matters.
 */
#include <ostream>
#include <gtest/gtest.h>

#include "button_class.h"
#include "support/fake_platform.h"

using media::Colour;
using testing_support::AssetDir;

namespace {

constexpr Uint32 kLeft = SDL_BUTTON_LMASK;

struct Button : ::testing::Test {
  // Members are built in this order, and the asset directory has to be there before the button
  // loads its picture.
  AssetDir dir;
  testing_support::FakePlatform pf;
  media::SurfacePtr win = testing_support::window_surface();
  // restart.png is 100 x 100: at (400, 300) it covers 400..499 x 300..399.
  button b{400, 300, "imgs/restart.png", 1};

  bool at(int x, int y, Uint32 buttons) {
    // draw takes only the surface, so the pointer state has to be set on the platform before the
    // call.
    pf.pointer = {x, y, buttons};
    return b.draw(win.get());
  }
};

TEST_F(Button, Placed) {
  EXPECT_EQ(b.rect.x, 400);
  EXPECT_EQ(b.rect.y, 300);
  EXPECT_EQ(b.rect.w, 100);
  EXPECT_EQ(b.rect.h, 100);
  EXPECT_FALSE(b.clicked);
  // It answers by that rectangle (the edges themselves are Rect's table).
  EXPECT_FALSE(at(500, 400, kLeft));
  // The outside press goes first: it leaves the latch clear, whereas after a true answer a held
  // button would give false at any place.
  EXPECT_TRUE(at(499, 399, kLeft));
}

struct Step {
  int x, y;
  Uint32 buttons;
  bool answer;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
  friend std::ostream& operator<<(std::ostream& o, const SequenceCase& c) { return o << c.name; }
};

class Sequences : public Button, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequences, OneTrueAnswerPerPress) {
  int i = 0;
  for (const Step& s : GetParam().steps) EXPECT_EQ(at(s.x, s.y, s.buttons), s.answer) << GetParam().name << ", call " << i++;
}

// A press may begin off the picture and still answer when it slides on, as at 390 then 401. A
// release at (700, 100) clears the latch as well as one over the picture. With the right and left
// buttons down together, the left one alone decides.
INSTANTIATE_TEST_SUITE_P(
    Button, Sequences,
    ::testing::Values(
        SequenceCase{"held over the picture answers once",
                     {{450, 350, kLeft, true}, {450, 350, kLeft, false}, {460, 360, kLeft, false}, {450, 350, 0, false},
                      {450, 350, kLeft, true}}},
        SequenceCase{"pressed beside it and slid on",
                     {{300, 350, kLeft, false}, {390, 350, kLeft, false}, {401, 350, kLeft, true}}},
        SequenceCase{"released off the picture clears the latch",
                     {{450, 350, kLeft, true}, {700, 100, kLeft, false}, {700, 100, 0, false}, {450, 350, kLeft, true}}},
        SequenceCase{"right and middle buttons never answer",
                     {{450, 350, SDL_BUTTON_RMASK, false},
                      {450, 350, SDL_BUTTON_MMASK, false},
                      {450, 350, SDL_BUTTON_RMASK | SDL_BUTTON_MMASK, false},
                      {450, 350, SDL_BUTTON_RMASK | kLeft, true}}},
        SequenceCase{"a latch set long ago holds until the button is seen up",
                     {{450, 350, kLeft, true}, {450, 350, kLeft, false}, {450, 350, 0, false}, {450, 350, kLeft, true}}}));

TEST_F(Button, EveryCallPaintsIncludingTheAnsweringOne) {
  media::fill(win.get(), Colour{255, 255, 255});
  EXPECT_TRUE(at(450, 350, kLeft));
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(media::pixel_at(win.get(), 400, 300), (Colour{200, 0, 0}));
  // White again, so that the red found next can only come from the second call, whose pointer is
  // off the picture.
  media::fill(win.get(), Colour{255, 255, 255});
  EXPECT_FALSE(at(0, 0, 0));
  EXPECT_EQ(media::pixel_at(win.get(), 499, 399), (Colour{200, 0, 0}));
  EXPECT_EQ(media::pixel_at(win.get(), 500, 399), (Colour{255, 255, 255}));
}

}  // namespace
