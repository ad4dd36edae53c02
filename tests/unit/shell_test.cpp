#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "media/text.h"
#include "support/game_fixture.h"

using media::Colour;
using media::KeySnapshot;
using testing_support::click;
using testing_support::close_request;
using testing_support::key;
using testing_support::uncovered;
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

// A frame of play draws two labels, the score and "Press B to return"; only
// a score whose text changed is rendered again, the rest come from the cache.
TEST_F(Shell, EachFrameRendersOnlyALabelWhoseTextChanged) {
  media::shutdown_text();  // none of the labels that tests before this one made
  start_play(1);
  out_of_reach();
  run_frame(g);  // the first frame may render both
  std::vector<long> rendered;
  pf.on_present = [&](SDL_Surface*) { rendered.push_back(media::labels_rendered()); };
  long before = media::labels_rendered();
  std::string last_score = score_text(g.score);
  int score_changes = 0;
  for (int frame = 0; frame < 300; ++frame) {
    out_of_reach();
    run_frame(g);
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(frame + 1)) << "no frame presented";
    const bool changed = score_text(g.score) != last_score;
    last_score = score_text(g.score);
    score_changes += changed ? 1 : 0;
    EXPECT_EQ(rendered.back() - before, changed ? 1 : 0) << "frame " << frame << ", " << last_score;
    before = rendered.back();
  }
  EXPECT_EQ(score_changes, 30);
}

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

// Left alone, the game-over screen's picture settles and the screen sleeps
// until an event comes; every event still gets its pass.
struct Settling : GameOver {
  int presents_at_first_wait = -1;
  int waits_seen = 0;
  std::function<void(int)> at_wait;  // given the number of this wait, from 1

  void SetUp() override {
    start_play();
    collide_next_frame();
    pf.on_wait = [this] {
      if (++waits_seen == 1) presents_at_first_wait = pf.presents;
      if (at_wait) at_wait(waits_seen);
    };
  }
  // A copy of the window as it is now.
  media::SurfacePtr copy_of_window() {
    media::SurfacePtr c = testing_support::window_surface();
    SDL_BlitSurface(win(), nullptr, c.get(), nullptr);
    return c;
  }
  // What `passes` passes that always paint leave over `frame`.
  media::SurfacePtr after_passes(SDL_Surface* frame, int passes) {
    media::SurfacePtr out = testing_support::window_surface();
    SDL_BlitSurface(frame, nullptr, out.get(), nullptr);
    for (int i = 0; i < passes; ++i) {
      g.game_over_img.draw(out.get(), 150, 200);
      g.restart_button->img.draw(out.get(), 400, 300);
    }
    return out;
  }
  static long differing_pixels(SDL_Surface* a, SDL_Surface* b) {
    long n = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 900; ++x) n += media::pixel_at(a, x, y) != media::pixel_at(b, x, y);
    return n;
  }
};

TEST_F(Settling, LeftAloneItStopsPresentingAndSleepsWhileThePointerWanders) {
  constexpr int kWakes = 3000;  // far more than the passes it takes to settle
  for (int i = 0; i < kWakes; ++i) pf.batches.push_back({testing_support::other()});
  EXPECT_THROW(run_frame(g), CloseRequested);  // the script ran out: a close request
  ASSERT_GT(presents_at_first_wait, 2) << "the overlay thickened for a few passes first";
  EXPECT_EQ(pf.presents, presents_at_first_wait) << "presents after the picture settled";
  EXPECT_GT(pf.waits, kWakes / 2) << "once settled, each event is waited for";
}

TEST_F(Settling, SettledPictureIsWhatEndlessPassesMakeWithTheRealPictures) {
  // The game's own game-over picture and restart button over a frame of play.
  for (const char* name : {"over.png", "restart.png"})
    std::filesystem::copy_file(std::string(LEAPWICK_IMGS_DIR) + "/" + name, std::string("imgs/") + name,
                               std::filesystem::copy_options::overwrite_existing);
  load_shell_pictures(g);
  g.restart_button.emplace(400, 300, "imgs/restart.png", 1);
  media::SurfacePtr frame;
  pf.on_present = [&](SDL_Surface*) {
    if (!frame) frame = copy_of_window();  // the frame of contact
  };
  media::SurfacePtr settled;
  at_wait = [&](int n) {
    if (n == 1) settled = copy_of_window();
  };
  EXPECT_THROW(run_frame(g), CloseRequested);
  ASSERT_TRUE(frame && settled);
  const int passes = presents_at_first_wait - 1;
  std::printf("the real game-over picture settles after %d passes\n", passes);
  RecordProperty("passes_to_settle", passes);
  EXPECT_GT(passes, 1);
  EXPECT_LE(passes, 256);
  EXPECT_EQ(differing_pixels(settled.get(), after_passes(frame.get(), 2000).get()), 0);
  EXPECT_GT(differing_pixels(settled.get(), after_passes(frame.get(), 1).get()), 0) << "the comparison can tell";
}

// Where the pointer is, with which buttons, at each wake after the picture settled.
struct WakeCase {
  const char* what;
  std::vector<media::MouseState> pointer;  // one per wake
};

TEST_F(Settling, RestartAfterSettlingHappensInThePassOfTheEvent) {
  const media::MouseState on_button{450, 350, SDL_BUTTON_LMASK}, held_elsewhere{100, 100, SDL_BUTTON_LMASK};
  const WakeCase cases[] = {
      {"a press on the button", {on_button}},
      {"a press elsewhere, dragged onto the button", {held_elsewhere, {300, 320, SDL_BUTTON_LMASK}, on_button}},
      {"pointer moving over it, then a press", {{450, 350, 0}, on_button}},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    pf.pointer = {};
    waits_seen = 0, presents_at_first_wait = -1, pf.waits = 0, pf.presents = 0;
    collide_next_frame();
    at_wait = [&](int n) {
      if (n > static_cast<int>(c.pointer.size())) return;  // not restarted: the close request ends the test
      pf.pointer = c.pointer[static_cast<std::size_t>(n - 1)];
      pf.batches.push_back({n == static_cast<int>(c.pointer.size()) ? click(450, 350) : testing_support::other()});
    };
    ASSERT_NO_THROW(run_frame(g));
    EXPECT_EQ(pf.waits, static_cast<int>(c.pointer.size()));
    EXPECT_EQ(g.cac->rect.x, 1000);
    EXPECT_EQ(g.score, 0);
    EXPECT_EQ(pf.presents, presents_at_first_wait) << "nothing presented after settling";
  }
}

TEST_F(Settling, ExposeShowsTheSettledPictureAgainOnce) {
  at_wait = [&](int n) {
    if (n == 1) pf.batches.push_back({uncovered()});
    if (n == 2) pf.batches.push_back({testing_support::other(), testing_support::other()});
  };
  EXPECT_THROW(run_frame(g), CloseRequested);
  EXPECT_EQ(pf.waits, 3);
  EXPECT_EQ(pf.presents, presents_at_first_wait + 1);
}

TEST_F(Settling, BAfterSettlingOpensSetupAndTheOverlayThickensAgainOverIt) {
  Colour under_banner_after_setup{};
  int presents_after_setup = 0;
  std::vector<Colour> banner;  // a pixel of the half-transparent test banner, present by present
  pf.on_present = [&](SDL_Surface* w) {
    if (g.p->rect.h == 30) {
      if (++presents_after_setup == 1) under_banner_after_setup = media::pixel_at(w, 160, 300);
      banner.push_back(media::pixel_at(w, 160, 300));
    }
  };
  int game_over_waits_after_setup = 0;
  at_wait = [&](int n) {
    if (n == 1) {
      pf.snapshots.push_back(KeySnapshot{SDLK_b});
      pf.batches.push_back({key(SDLK_b)});  // wakes the pass that sees B held
      pf.batches.push_back(confirm("0.5"));  // the setup screen's
    } else if (n >= 3 && ++game_over_waits_after_setup == 1) {
      pf.pointer = {450, 350, SDL_BUTTON_LMASK};
      pf.batches.push_back({click(450, 350)});
    }
  };
  ASSERT_NO_THROW(run_frame(g));
  EXPECT_EQ(g.p->rect.h, 30);  // the new runner, at 0.5
  EXPECT_EQ(game_over_waits_after_setup, 1) << "settled again over the setup screen, then clicked";
  ASSERT_GT(banner.size(), 3u) << "the overlay thickened again pass by pass";
  EXPECT_NE(banner.back(), under_banner_after_setup);
  EXPECT_NE(banner[1], banner[2]);
  EXPECT_EQ(media::pixel_at(win(), 10, 590), (Colour{220, 220, 220}));  // over the setup screen's picture
}

TEST_F(Settling, CloseRequestWhileSettledEndsTheGame) {
  at_wait = [&](int n) {
    if (n == 1) pf.batches.push_back({testing_support::other()});
    if (n == 2) pf.batches.push_back({testing_support::other(), close_request(), click(450, 350)});
  };
  pf.pointer = {450, 350, 0};
  EXPECT_THROW(run_frame(g), CloseRequested);
  EXPECT_FALSE(g.run);
  EXPECT_EQ(pf.waits, 2);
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
