#include <algorithm>
#include <cmath>

#include "media/text.h"
#include "support/game_fixture.h"

using media::Colour;
using media::KeySnapshot;
using testing_support::click;
using testing_support::close_request;
using testing_support::GameFixture;
using testing_support::kRunnerColour;

namespace {

TEST(ScoreLabel, NearestWholeNumberHalvesToEvenOnTheExactSum) {
  const std::pair<int, const char*> table[] = {{1, "Score: 0"},  {5, "Score: 0"},  {6, "Score: 1"},
                                               {15, "Score: 2"}, {25, "Score: 3"}, {45, "Score: 4"},
                                               {46, "Score: 5"}, {55, "Score: 5"}, {56, "Score: 6"}};
  double score = 0;
  int frame = 0;
  for (auto [frames, text] : table) {
    while (frame < frames) score += 0.1, ++frame;
    EXPECT_EQ(score_text(score), text) << "after " << frames << " frames, score " << score;
  }
  EXPECT_EQ(score_text(123456789.5), "Score: 123456790");
  EXPECT_EQ(score_text(1e20), "Score: 100000000000000000000");
}

constexpr Colour kLabelGrey{100, 100, 100};

struct Shell : GameFixture {
  // Keep the runner clear of the obstacle.
  void out_of_reach() { g.p->rect.x = -100000; }
  // Whether the window shows exactly this label, as set_text renders it at its
  // place on the white of a frame of play, pixel for pixel over its rectangle.
  bool shows(const std::string& text, int x, int y, int size) {
    const media::Label want = media::set_text(text, x, y, size, kLabelGrey);
    media::SurfacePtr white = testing_support::window_surface();
    media::fill(white.get(), Colour{255, 255, 255});
    media::draw_label(white.get(), want);
    const media::Rect r = want.rect;
    for (int py = r.y - 2; py < r.y + r.h + 2; ++py)
      for (int px = r.x - 2; px < std::min(r.x + r.w + 2, 900); ++px)
        if (media::pixel_at(white.get(), px, py) != at(px, py)) return false;
    return true;
  }
  bool shows_score(const std::string& text) { return shows(text, 750, 10, 25); }
};

TEST_F(Shell, FirstFrameDrawsEverythingAndShowsScoreZero) {
  start_play(1.5);
  run_frame(g);
  EXPECT_DOUBLE_EQ(g.score, 0.1);
  EXPECT_EQ(pf.presents, 2);  // the picker's prompt screen, then the frame
  EXPECT_EQ(pf.frame_rates, std::vector<int>{60});
  EXPECT_EQ(at(450, 100), (Colour{255, 255, 255}));
  EXPECT_EQ(at(50, 590 - 90), kRunnerColour);    // 60 x 90 runner standing on row 590
  EXPECT_EQ(at(109, 589), kRunnerColour);
  EXPECT_NE(at(110, 589), kRunnerColour);
  EXPECT_EQ(at(900 - 1, 600 - 1), (Colour{120, 80, 40}));  // the ground strip reaches the corner
  EXPECT_TRUE(shows_score("Score: 0"));
  EXPECT_FALSE(shows_score("Score: 1"));  // the comparison tells labels apart
  EXPECT_TRUE(shows("Press B to return", 10, 10, 15));
  EXPECT_EQ(g.ground->rect.x, -8);  // moved after painting
  EXPECT_EQ(g.cac->rect.x, 892);
}

TEST_F(Shell, LabelShowsTheScoreAfterThisFramesStep) {
  start_play();
  out_of_reach();
  const std::pair<int, const char*> shown[] = {{5, "Score: 0"}, {6, "Score: 1"}, {15, "Score: 2"}, {25, "Score: 3"}};
  int frame = 0;
  for (auto [at_frame, text] : shown) {
    while (frame < at_frame) run_frame(g), ++frame;
    EXPECT_TRUE(shows_score(text)) << "frame " << at_frame;
  }
}

TEST_F(Shell, RunnerIsPaintedOverTheObstacle) {
  start_play();
  g.cac->rect.x = 60;  // over the runner's right half (runner 50..89, obstacle 60..95)
  draw(g, win(), 0);
  EXPECT_EQ(at(70, 560), kRunnerColour);
  EXPECT_EQ(at(92, 560), (Colour{0, 160, 0}));
}

TEST_F(Shell, SpeedRampStopsAfter4401Frames) {
  start_play();
  out_of_reach();
  for (int f = 1; f <= 4400; ++f) run_frame(g);
  EXPECT_LT(g.ground->scroll_speed, 30);
  run_frame(g);
  auto three = [](double v) { return std::round(v * 1000) / 1000; };
  EXPECT_EQ(three(g.ground->scroll_speed), 30.005);
  EXPECT_EQ(three(g.sky->scroll_speed), 23.005);
  EXPECT_EQ(three(g.cac->scroll_speed), 30.005);
  const double ground = g.ground->scroll_speed;
  run_frame(g);
  EXPECT_EQ(g.ground->scroll_speed, ground);
}

TEST_F(Shell, BPathRunsSetupThenNewRunnerTakesOffWithTheSameSnapshot) {
  start_play();
  out_of_reach();
  for (int i = 0; i < 10; ++i) run_frame(g);
  g.ground->rect.x = -300;
  const double ground_speed = g.ground->scroll_speed;
  pf.snapshots.push_back(KeySnapshot{SDLK_b, SDLK_SPACE});
  pf.batches.push_back({});  // the frame's own events
  pf.batches.push_back(confirm("2"));
  run_frame(g);
  EXPECT_EQ(g.size, 2);
  EXPECT_EQ(g.p->rect.h, 120);  // the new runner at the new factor
  EXPECT_EQ(g.p->vely, 27);     // took off in the same frame
  EXPECT_DOUBLE_EQ(g.score, 0.1);
  EXPECT_EQ(g.cac->rect.x, 892);  // a new obstacle from x 900
  EXPECT_DOUBLE_EQ(g.cac->scroll_speed, 8.005);
  EXPECT_EQ(g.ground->rect.x, -300 - media::to_pixels(ground_speed + 0.005));  // layers kept their place and speed
}

TEST_F(Shell, BAfterTheCapLeavesTheNewObstacleAt8) {
  start_play();
  out_of_reach();
  g.ground->scroll_speed = 30.005;
  g.sky->scroll_speed = 23.005;
  pf.snapshots.push_back(KeySnapshot{SDLK_b});
  pf.batches.push_back({});
  pf.batches.push_back(confirm("1"));
  run_frame(g);
  run_frame(g);
  EXPECT_EQ(g.cac->scroll_speed, 8);
  EXPECT_EQ(g.ground->scroll_speed, 30.005);
}

TEST_F(Shell, CloseRequestEndsTheRunLoop) {
  start_play();
  pf.batches.push_back({testing_support::other(), close_request()});
  EXPECT_THROW(run_frame(g), CloseRequested);
  EXPECT_FALSE(g.run);
}

struct GameOver : Shell {
  // Put the obstacle on the runner so this frame ends in contact.
  void collide_next_frame() { g.cac->rect.x = g.p->rect.x + static_cast<int>(std::lround(g.cac->scroll_speed + 0.005)); }
};

TEST_F(GameOver, RestartResetsPlaceScoreAndSpeedsButNotTheRunner) {
  start_play();
  for (int i = 0; i < 30; ++i) {
    out_of_reach();
    run_frame(g);
  }
  g.p->rect.x = 50;
  g.p->jump(KeySnapshot{SDLK_SPACE});
  g.p->jump(KeySnapshot{});  // in the air, 27 up
  g.cac->cactus_spawn_chanse = 40;
  g.cac->rect = {g.p->rect.x + 9, g.p->rect.y, 36, 54};
  int passes = 0, ground_x = 0, sky_x = 0;
  pf.on_present = [&](SDL_Surface*) {
    if (++passes == 1) ground_x = g.ground->rect.x, sky_x = g.sky->rect.x;  // as the frame left them
    if (passes == 3) pf.pointer = {450, 350, SDL_BUTTON_LMASK};
  };
  const int y = g.p->rect.y, vely = g.p->vely;
  run_frame(g);
  EXPECT_LT(ground_x, -200);
  EXPECT_EQ(g.ground->rect.x, ground_x);  // the layers stay where they were
  EXPECT_EQ(g.sky->rect.x, sky_x);
  EXPECT_EQ(g.cac->rect.x, 1000);
  EXPECT_EQ(g.score, 0);
  EXPECT_EQ(g.ground->scroll_speed, 8);
  EXPECT_EQ(g.sky->scroll_speed, 1);
  EXPECT_EQ(g.cac->scroll_speed, 8);
  EXPECT_EQ(g.cac->cactus_spawn_chanse, 40);
  EXPECT_EQ(g.p->rect.y, y - vely);  // the jump goes on from where it was
  EXPECT_EQ(passes, 3);              // the frame, then two passes; the third pass restarts before presenting
  EXPECT_EQ(pf.frame_rates.size(), 31u);

  // The next frame: score 0 shown, obstacle coming in from 1000.
  run_frame(g);
  EXPECT_TRUE(shows_score("Score: 0"));
  EXPECT_EQ(g.cac->rect.x, 1000 - 8);
}

TEST_F(GameOver, RestartWinsOverAHeldB) {
  start_play();
  collide_next_frame();
  pf.pointer = {450, 350, SDL_BUTTON_LMASK};
  pf.keys = KeySnapshot{SDLK_b};
  pf.snapshots.push_back(KeySnapshot{});  // the frame's own snapshot
  run_frame(g);
  EXPECT_EQ(pf.dialogs, 1);  // only the pick of start_play: no setup screen ran
  EXPECT_EQ(g.cac->rect.x, 1000);
}

TEST_F(GameOver, BLeadsToSetupAndBackToTheOverlay) {
  start_play();
  collide_next_frame();
  g.cac->cactus_spawn_chanse = 7;
  pf.snapshots = {KeySnapshot{}, KeySnapshot{SDLK_b}};  // the frame's, then the first pass's
  pf.batches = {{}, {}, confirm("0.5")};                 // the frame's, the first pass's, the setup screen's
  int presents_after_setup = 0;
  pf.on_present = [&](SDL_Surface* w) {
    if (g.p->rect.h == 30 && ++presents_after_setup == 1) {
      // The setup screen's picture with the game-over picture over it.
      EXPECT_EQ(media::pixel_at(w, 10, 590), (Colour{220, 220, 220}));
      pf.pointer = {450, 350, SDL_BUTTON_LMASK};
    }
  };
  run_frame(g);
  EXPECT_EQ(g.p->rect.h, 30);  // new runner at 0.5
  EXPECT_EQ(g.cac->cactus_spawn_chanse, 7);  // the obstacle is not renewed
  EXPECT_EQ(g.cac->rect.x, 1000);
  EXPECT_EQ(g.score, 0);
}

TEST_F(GameOver, PartlyTransparentPartsThickenPassByPass) {
  start_play();
  collide_next_frame();
  std::vector<Colour> seen;  // a pixel of the half-transparent test banner over white
  pf.on_present = [&](SDL_Surface* w) {
    seen.push_back(media::pixel_at(w, 160, 300));
    if (seen.size() == 5) pf.pointer = {450, 350, SDL_BUTTON_LMASK};
  };
  run_frame(g);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Colour{255, 255, 255}));  // the frame of play
  EXPECT_GT(seen[1].r, seen[2].r);
  EXPECT_GT(seen[2].r, seen[3].r);
  EXPECT_EQ(seen[3].b >= seen[3].r, true);
}

TEST_F(GameOver, CloseRequestEndsTheGameOverScreen) {
  start_play();
  collide_next_frame();
  pf.batches = {{}, {close_request()}};
  EXPECT_THROW(run_frame(g), CloseRequested);
}

TEST_F(Shell, RunnerFileGoneAfterThePickPlaysOnWithThePickedPixels) {
  start_play(1);
  std::remove("runner.png");
  make_runner(g, 2);
  EXPECT_EQ(g.p->rect.w, 80);
  EXPECT_EQ(g.p->rect.h, 120);
  std::FILE* f = std::fopen("runner.png", "w");  // now spoilt
  std::fputs("not a picture any more", f);
  std::fclose(f);
  make_runner(g, 2);
  EXPECT_EQ(g.p->rect.h, 120);
}

TEST_F(Shell, AssetsMissingAfterStartUpStopWithTheirName) {
  std::remove("imgs/ground.png");
  pick();
  g.size = 1;
  try {
    make_play_objects(g);
    FAIL() << "no error";
  } catch (const media::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("imgs/ground.png"), std::string::npos);
  }
}

}  // namespace
