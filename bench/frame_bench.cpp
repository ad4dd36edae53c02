// Hot paths of the game, each timed beside a floor case measured in the same
// run: fill the 900 x 600 window surface and blit one full-width picture.
//
// Run with the working directory holding imgs/ (the build directory has a
// copy). Nothing here opens a window: surfaces are plain memory in the
// window's usual pixel format, and the platform's present does nothing.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Leapwick.h"
#include "media/picture.h"
#include "media/platform.h"
#include "media/text.h"
#include "support/events.h"

namespace {

using media::Colour;
using media::Event;
using testing_support::click;
using testing_support::close_request;
using testing_support::key;

// The CPU time of this thread, in seconds: the cases timed by hand use it, as
// the others report theirs, so that a busy machine inflates neither.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr Colour kLabel{100, 100, 100};

// A platform whose present, frame wait and sleep cost nothing; each case
// scripts its events and hooks through the std::functions.
class BenchPlatform : public media::Platform {
 public:
  std::function<std::vector<Event>()> on_take, on_wait;
  std::function<void()> on_frame_wait, on_sleep;
  media::KeySnapshot keys;
  std::string dialog_answer;

  // The current platform while it lives; nobody is at the mouse.
  BenchPlatform() { media::set_current_platform(this); }
  ~BenchPlatform() override { media::set_current_platform(nullptr); }
  BenchPlatform(const BenchPlatform&) = delete;
  BenchPlatform& operator=(const BenchPlatform&) = delete;

  std::vector<Event> take_events() override { return on_take ? on_take() : std::vector<Event>{}; }
  std::vector<Event> wait_events() override { return on_wait ? on_wait() : std::vector<Event>{close_request()}; }
  media::KeySnapshot key_snapshot() override { return keys; }
  media::MouseState mouse() override { return {}; }
  void present(SDL_Surface*) override {}
  void wait_frame(media::FrameClock&, int) override {
    if (on_frame_wait) on_frame_wait();
  }
  void sleep_seconds(int) override {
    if (on_sleep) on_sleep();
  }
  std::string open_file_dialog() override { return dialog_answer; }
  std::optional<std::string> clipboard_utf8() override { return std::nullopt; }
};

// The runner picture: 100 x 100, a disc with soft transparent corners, like a
// typical cut-out a player would pick. Written once per run to a temporary file.
std::string g_runner_path;

void write_runner_picture() {
  char dir[] = "/tmp/leapwick-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_runner_path = std::string(dir) + "/runner.png";
  media::Picture p = media::make_picture(100, 100);
  SDL_Surface* s = p.surface();
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const int dx = x - 50, dy = y - 50;
      const Uint8 a = dx * dx + dy * dy < 48 * 48 ? 255 : 0;
      static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, 200, 60, 160, a);
    }
  if (IMG_SavePNG(s, g_runner_path.c_str()) != 0) {
    std::fprintf(stderr, "leapwick_bench: cannot write %s: %s\n", g_runner_path.c_str(), IMG_GetError());
    std::exit(1);
  }
}

// The window surface as X11 gives it to the game at 24-bit depth.
media::SurfacePtr window_surface() {
  return media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 900, 600, 32, SDL_PIXELFORMAT_RGB888));
}

// A game past its first setup screen: shell pictures, the runner picked and the play objects made.
struct PlayingGame {
  BenchPlatform pf;
  media::SurfacePtr win = window_surface();
  Game g{pf, win.get()};

  explicit PlayingGame(double factor = 1) {
    load_shell_pictures(g);
    pf.dialog_answer = g_runner_path;
    g.img_dir = get_img_dir(g);
    g.size = factor;
    make_play_objects(g);
  }

  // Lift the runner's ground so that even at the top of a jump it stays on
  // screen and at the bottom it clears the obstacle: the frame then never
  // ends in game over, and every step of the frame still runs.
  void keep_clear_of_obstacle() {
    const int obstacle_top = g.cac->rect.y;
    g.p->groundY = obstacle_top - g.p->rect.h - 1;
    g.p->rect.y = g.p->groundY;
    g.p->vely = 0;
  }
};

// --- the floor -------------------------------------------------------------

void BM_Floor_FillAndBlitFullWidth(benchmark::State& state) {
  media::SurfacePtr win = window_surface();
  const media::Picture sky = media::scaled_image("imgs/sky.png", 0.7);  // 980 wide: covers the window's width
  for (auto _ : state) {
    media::fill(win.get(), Colour{255, 255, 255});
    sky.draw(win.get(), 0, 200);
    benchmark::DoNotOptimize(win->pixels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor_FillAndBlitFullWidth);

// --- play ------------------------------------------------------------------

// One frame of play: close check, key snapshot, jump, speed ramp, score, the
// frame renderer's eight steps (present does nothing), collision check.
void BM_PlayFrame(benchmark::State& state) {
  PlayingGame pg;
  pg.keep_clear_of_obstacle();
  pg.pf.keys = media::KeySnapshot{SDLK_SPACE};  // jumping the whole time
  const long labels_before = media::labels_rendered();
  for (auto _ : state) run_frame(pg.g);
  state.counters["labels_per_frame"] =
      static_cast<double>(media::labels_rendered() - labels_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayFrame);

// The frame renderer's steps one by one, in the frame's own order on the same
// surface (so each finds the pixels and caches as in a real frame), timing
// only the step named. Present is the eighth step; here it does nothing.
// "0_timer" times nothing: the cost of reading the CPU clock twice, which is
// in every other step's figure too.
// A fixed number of frames: each frame costs the whole frame, whatever the step timed.
constexpr int kStepFrames = 1000;
enum class Step { timer, fill, ground, sky, obstacle, runner, score_label, hint_label };

void BM_FrameStep(benchmark::State& state, Step timed) {
  PlayingGame pg;
  pg.keep_clear_of_obstacle();
  Game& g = pg.g;
  SDL_Surface* win = pg.win.get();
  double score = 0;
  for (auto _ : state) {
    double spent = 0;
    auto step = [&](Step which, auto&& work) {
      if (which != timed) return work();
      const double t0 = thread_cpu_seconds();
      work();
      spent = thread_cpu_seconds() - t0;
    };
    score += 0.1;
    step(Step::timer, [] {});
    step(Step::fill, [&] { media::fill(win, Colour{255, 255, 255}); });
    step(Step::ground, [&] { g.ground->draw(win); });
    step(Step::sky, [&] { g.sky->draw(win); });
    step(Step::obstacle, [&] { g.cac->draw(win); });
    step(Step::runner, [&] { g.p->draw(win); });
    step(Step::score_label, [&] { media::draw_label(win, media::set_text(score_text(score), g.win_width - 150, 10, 25, kLabel)); });
    step(Step::hint_label, [&] { media::draw_label(win, media::set_text("Press B to return", 10, 10, 15, kLabel)); });
    state.SetIterationTime(spent);
  }
}
BENCHMARK_CAPTURE(BM_FrameStep, 0_timer, Step::timer)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 1_fill, Step::fill)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 2_ground, Step::ground)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 3_sky, Step::sky)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 4_obstacle, Step::obstacle)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 5_runner, Step::runner)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 6_score_label, Step::score_label)->UseManualTime()->Iterations(kStepFrames);
BENCHMARK_CAPTURE(BM_FrameStep, 7_hint_label, Step::hint_label)->UseManualTime()->Iterations(kStepFrames);

// One pass of the game-over screen (present does nothing): it paints the
// game-over picture and the restart button over the last frame, pass after
// pass, and compares what they covered. Once the picture has settled, each pass
// is one that an event wakes.
void BM_GameOverPass(benchmark::State& state) {
  PlayingGame pg;
  run_frame(pg.g);
  // Each pass starts by taking the events: that is where the iterations are counted.
  pg.pf.on_take = [&state] { return state.KeepRunning() ? std::vector<Event>{} : std::vector<Event>{close_request()}; };
  pg.pf.on_wait = pg.pf.on_take;
  try {
    game_over(pg.g, pg.win.get());
  } catch (const CloseRequested&) {
  }
}
BENCHMARK(BM_GameOverPass);

// --- the setup screen ------------------------------------------------------

// The setup screen's normal drawing after an event that changes nothing (the
// idle screen: hint in the empty box). Timed (CPU) from the event's arrival to
// the frame wait at the end of the drawing.
void BM_SetupNormalDrawing(benchmark::State& state) {
  PlayingGame pg;
  double t0 = 0;
  pg.pf.on_wait = [&] {
    if (!state.KeepRunning()) return std::vector<Event>{close_request()};
    t0 = thread_cpu_seconds();
    return std::vector<Event>{Event{}};
  };
  pg.pf.on_frame_wait = [&] { state.SetIterationTime(thread_cpu_seconds() - t0); };
  try {
    (void)mainMenu(pg.g, pg.win.get());
  } catch (const CloseRequested&) {
  }
}
BENCHMARK(BM_SetupNormalDrawing)->UseManualTime();

// The error screen's drawing after a refused entry ("1,5" and Return). Its
// three-second pause is the platform's sleep, which does nothing here; timed
// (CPU) from the end of the previous drawing to that sleep.
void BM_ErrorScreenDrawing(benchmark::State& state) {
  PlayingGame pg;
  double t0 = 0;
  bool first = true;
  pg.pf.on_wait = [&] {
    if (first) {  // activate the box, untimed
      first = false;
      return std::vector<Event>{click(300, 480)};
    }
    if (!state.KeepRunning()) return std::vector<Event>{close_request()};
    return std::vector<Event>{key(SDLK_1, "1"), key(SDLK_COMMA, ","), key(SDLK_5, "5"), key(SDLK_RETURN)};
  };
  pg.pf.on_frame_wait = [&] { t0 = thread_cpu_seconds(); };
  pg.pf.on_sleep = [&] { state.SetIterationTime(thread_cpu_seconds() - t0); };
  try {
    (void)mainMenu(pg.g, pg.win.get());
  } catch (const CloseRequested&) {
  }
}
BENCHMARK(BM_ErrorScreenDrawing)->UseManualTime();

// --- labels ----------------------------------------------------------------

// The score label as it changes: every call a text not seen before, so every
// call renders.
void BM_SetTextChangingScore(benchmark::State& state) {
  static long n = 1000;  // never repeats across repetitions
  for (auto _ : state) {
    media::Label l = media::set_text(score_text(static_cast<double>(n++)), 750, 10, 25, kLabel);
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_SetTextChangingScore);

// A fixed label, as the play screen's hint: served from the cache after the first call.
void BM_SetTextFixedLabel(benchmark::State& state) {
  for (auto _ : state) {
    media::Label l = media::set_text("Press B to return", 10, 10, 15, kLabel);
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_SetTextFixedLabel);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // No window is opened; the dummy driver keeps SDL from looking for a display.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "leapwick_bench: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  IMG_Init(IMG_INIT_PNG);
  if (!std::filesystem::exists("imgs/sky.png")) {
    std::fprintf(stderr, "leapwick_bench: run me where imgs/ is (the build directory has a copy)\n");
    return 1;
  }
  try {
    media::init_text();
  } catch (const media::FontError& e) {
    std::fprintf(stderr, "leapwick_bench: %s\n", e.what());
    return 1;
  }
  write_runner_picture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(g_runner_path).parent_path());
  media::shutdown_text();
  SDL_Quit();
  return 0;
}
