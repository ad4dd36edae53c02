// Files dropped on the window: on the setup screen a usable one is taken as a
// pick; anywhere else, and when unusable, nothing changes.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "media/platform.h"
#include "support/game_fixture.h"

using media::Colour;
using testing_support::Event;
using testing_support::GameFixture;
using testing_support::kPlaceholder;
using testing_support::write_png;

namespace {

constexpr Colour kBlue{0, 0, 255};
constexpr Colour kGreen{0, 200, 0};

Event dropped(const std::string& path) {
  Event e;
  e.type = Event::Type::drop;
  e.text = path;
  return e;
}

struct Drops : GameFixture {
  Drops() {
    const std::string d = dir.path() + "/";
    write_png(d + "blue.png", 30, 50, kBlue);
    write_png(d + "green.png", 30, 50, kGreen);
    write_png(d + "photo.png.bak", 30, 50, kGreen);  // ".png" is in the path: it counts
    write_png(d + "BLUE.PNG", 30, 50, kBlue);        // no ".png" in the path
    std::ofstream(d + "notes.txt") << "not a picture";
    std::ofstream(d + "broken.png") << "not a picture either";
  }
  Colour preview() { return media::pixel_at(g.p_img.surface(), 100, 100); }
  // Runs the setup screen over batches; the factor, or nothing when the script ran out.
  std::optional<double> setup(std::vector<std::vector<Event>> batches) {
    for (auto& b : batches) pf.batches.push_back(std::move(b));
    try {
      return mainMenu(g, win());
    } catch (const CloseRequested&) {
      return std::nullopt;
    }
  }
};

struct DropCase {
  const char* name;
  bool picked_before;             // runner.png chosen through the dialog first
  std::vector<std::string> files; // dropped together, in this order
  std::string img_dir;            // afterwards
  Colour preview;
};

TEST_F(Drops, OnTheSetupScreenAUsableFileIsTakenAsAPick) {
  const DropCase cases[] = {
      {"first picture by drop", false, {"blue.png"}, "blue.png", kBlue},
      {"replaces the pick", true, {"blue.png"}, "blue.png", kBlue},
      {"any path holding .png", true, {"photo.png.bak"}, "photo.png.bak", kGreen},
      {"no .png in the path", true, {"notes.txt"}, "runner.png", testing_support::kRunnerColour},
      {".PNG is not .png", true, {"BLUE.PNG"}, "runner.png", testing_support::kRunnerColour},
      {"does not load", true, {"broken.png"}, "runner.png", testing_support::kRunnerColour},
      {"has gone", true, {"gone.png"}, "runner.png", testing_support::kRunnerColour},
      {"unusable with nothing picked", false, {"broken.png"}, "", kPlaceholder},
      {"last usable of several", true, {"blue.png", "green.png", "notes.txt", "broken.png"}, "green.png", kGreen},
      {"empty path", true, {""}, "runner.png", testing_support::kRunnerColour},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    load_shell_pictures(g);
    if (c.picked_before) pick();
    std::vector<Event> batch;
    for (const std::string& f : c.files) batch.push_back(dropped(f));
    std::vector<Colour> shown;
    pf.on_present = [&](SDL_Surface* w) { shown.push_back(media::pixel_at(w, 150, 200)); };
    const std::string before = g.img_dir;
    pf.pictures_from.clear();
    EXPECT_EQ(setup({batch}), std::nullopt);
    EXPECT_EQ(g.img_dir, c.img_dir);
    // The platform hears of each file taken (the page lets go of the others).
    EXPECT_EQ(pf.pictures_from.empty() ? before : pf.pictures_from.back(), c.img_dir);
    for (const std::string& p : pf.pictures_from)
      EXPECT_TRUE(std::find(c.files.begin(), c.files.end(), p) != c.files.end()) << p;
    EXPECT_EQ(preview(), c.preview);
    ASSERT_EQ(shown.size(), c.files.size());  // one drawing after each drop, as after any event
    EXPECT_EQ(shown.back(), c.preview);
    EXPECT_EQ(pf.dialogs, c.picked_before ? 1 : 0);  // no dialog for a drop
    pf.dialogs = 0;
    pf.on_present = nullptr;
  }
}

// A dropped picture then plays like a picked one: Return with a factor is
// accepted and the runner is made from it at that factor.
TEST_F(Drops, ADroppedPictureBecomesTheRunner) {
  EXPECT_EQ(setup({{dropped("blue.png")}, confirm("2")}), 2);
  g.size = 2;
  make_play_objects(g);
  EXPECT_EQ(g.p->rect.w, 60);
  EXPECT_EQ(g.p->rect.h, 100);
}

TEST_F(Drops, IgnoredDuringPlayAndOnTheGameOverOverlay) {
  start_play();
  pf.batches.push_back({dropped("blue.png")});
  run_frame(g);
  // The frame ends in contact; the overlay's first pass takes the next batch,
  // then the restart button is down.
  g.cac->rect.x = g.p->rect.x + static_cast<int>(std::lround(g.cac->scroll_speed + 0.005));
  pf.batches.push_back({dropped("green.png")});
  pf.batches.push_back({dropped("blue.png")});
  pf.pointer = {450, 350, SDL_BUTTON_LMASK};
  run_frame(g);
  EXPECT_EQ(g.cac->rect.x, 1000);  // the overlay ran and restarted
  EXPECT_TRUE(pf.batches.empty());
  EXPECT_EQ(g.img_dir, "runner.png");
  EXPECT_EQ(preview(), testing_support::kRunnerColour);
}

TEST(Translate, DropsBecomeDropEventsWithTheirPath) {
  SDL_Event begin{}, file{}, text{}, complete{};
  char path[] = "/home/me/Pictures/cat.png";
  char words[] = "some text";
  begin.type = SDL_DROPBEGIN;
  file.type = SDL_DROPFILE;
  file.drop.file = path;
  text.type = SDL_DROPTEXT;
  text.drop.file = words;
  complete.type = SDL_DROPCOMPLETE;
  const std::vector<media::Event> ev = media::translate({begin, file, text, complete});
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].type, Event::Type::other);
  EXPECT_EQ(ev[1].type, Event::Type::drop);
  EXPECT_EQ(ev[1].text, path);
  EXPECT_EQ(ev[2].type, Event::Type::other);
  EXPECT_EQ(ev[3].type, Event::Type::other);
}

// The real platform takes drops from SDL's queue (and gives SDL's strings back:
// the sanitiser builds would see a leak).
TEST(SdlPlatformDrops, ReachTheGameFromSdlsQueue) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  struct Quit {
    ~Quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  } quit;
  SDL_Window* w = SDL_CreateWindow("drops", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  {
    const std::unique_ptr<media::Platform> platform = media::make_platform(w);
    media::Platform& pf = *platform;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup("/tmp/a picture.png");
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    std::vector<Event> taken = pf.take_events();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].type, Event::Type::drop);
    EXPECT_EQ(taken[0].text, "/tmp/a picture.png");
    EXPECT_EQ(SDL_EventState(SDL_DROPTEXT, SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_ENABLE);
  }
  SDL_DestroyWindow(w);
}

}  // namespace
