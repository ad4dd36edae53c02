// The screens on the shared SDL platform, fed SDL's own events as a player
// makes them: every click acts in its place among the keys, once.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "Leapwick.h"
#include "media/sdl_platform.h"
#include "support/fake_platform.h"
#include "support/sdl_events.h"

namespace {

using namespace testing_support;

// The shared platform with what a player would see of the dialog and the
// error screen written down, in order, and the input of each pump put into
// SDL's queue: the first at once, each next one during an error screen's pause.
class Player : public media::SdlPlatform {
 public:
  explicit Player(SDL_Window* w) : SdlPlatform(w) { media::set_current_platform(this); }
  ~Player() override { media::set_current_platform(nullptr); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::vector<std::string> seen;
  std::deque<std::vector<SDL_Event>> pumps;

  void next_pump() {
    if (pumps.empty()) return;
    push_all(pumps.front());
    pumps.pop_front();
  }
  std::string open_file_dialog() override {
    seen.push_back("dialog");
    return "";
  }
  std::optional<std::string> clipboard_utf8() override { return std::nullopt; }
  void present(SDL_Surface*) override {}
  void wait_frame(media::FrameClock&, int) override {}
  void sleep_seconds(int) override {
    // The three red lines are on the screen.
    seen.push_back("error screen");
    next_pump();
  }
};

// Where a player clicks: the image-choice button, the entry box, the restart button.
constexpr int kButtonX = 100, kButtonY = 340;
constexpr int kBoxX = 300, kBoxY = 480;
constexpr int kRestartX = 450, kRestartY = 350;

struct OrderCase {
  const char* name;
  bool game_over;  // the game-over screen, its restart latch left set by the last one; else the setup screen
  std::vector<std::vector<SDL_Event>> pumps;  // the last ends with a close request
  std::vector<std::string> seen;              // what the player sees happen, in order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

struct ClickOrder : ::testing::TestWithParam<OrderCase> {
  AssetDir dir;
  media::SurfacePtr surface = window_surface();
  SDL_Window* window = nullptr;

  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("order", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

TEST_P(ClickOrder, EveryClickActsInItsPlaceOnce) {
  const OrderCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Player pf(window);
  Game g{pf, surface.get(), [](int lo, int) { return lo; }};
  load_shell_pictures(g);
  if (c.game_over) {
    write_png(dir.path() + "/runner.png", 40, 60, {255, 0, 255});
    ASSERT_TRUE(take_picture(g, "runner.png"));
    g.img_dir = "runner.png";
    g.size = 1;
    make_play_objects(g);
    g.restart_button->clicked = true;  // as the last game-over screen's restart left it
  }
  for (const std::vector<SDL_Event>& p : c.pumps) pf.pumps.push_back(p);
  pf.pumps.back().push_back(sdl_quit());
  pf.next_pump();
  try {
    if (c.game_over) {
      game_over(g, g.win);
      pf.seen.push_back("restart");
    } else {
      (void)mainMenu(g, g.win);
      pf.seen.push_back("play");
    }
  } catch (const CloseRequested&) {
    pf.seen.push_back("closed");
  }
  EXPECT_EQ(pf.seen, c.seen);
}

const std::vector<SDL_Event> kRefused = sdl_events({sdl_click(kBoxX, kBoxY), sdl_typed('5'), {sdl_key(SDLK_RETURN)}});

INSTANTIATE_TEST_SUITE_P(
    Screens, ClickOrder,
    ::testing::Values(
        OrderCase{"keys then a click during the error screen: the Return refused again before the dialog",
                  false,
                  {kRefused, sdl_events({sdl_typed('1'), {sdl_key(SDLK_RETURN)}, sdl_click(kButtonX, kButtonY)})},
                  {"error screen", "error screen", "dialog", "closed"}},
        OrderCase{"Return then a click: the error screen's own drawing sees the button up",
                  false,
                  {kRefused, sdl_events({{sdl_key(SDLK_RETURN)}, sdl_click(kButtonX, kButtonY)})},
                  {"error screen", "error screen", "dialog", "closed"}},
        OrderCase{"a click, then keys: the dialog before the error screen",
                  false,
                  {sdl_events({sdl_click(kButtonX, kButtonY), sdl_click(kBoxX, kBoxY), {sdl_key(SDLK_RETURN)}})},
                  {"dialog", "error screen", "closed"}},
        OrderCase{"two quick clicks on the image button: two dialogs, one after the other",
                  false,
                  {sdl_events({sdl_click(kButtonX, kButtonY), sdl_click(kButtonX, kButtonY)})},
                  {"dialog", "dialog", "closed"}},
        OrderCase{"a quick click on restart in the first pass of the next game-over screen",
                  true,
                  {sdl_click(kRestartX, kRestartY)},
                  {"restart"}}));

}  // namespace
