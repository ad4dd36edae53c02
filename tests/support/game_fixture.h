#pragma once
// A game on a plain surface with a scripted platform and test pictures.
#include <gtest/gtest.h>

#include <functional>

#include "Leapwick.h"
#include "support/fake_platform.h"

namespace testing_support {

inline constexpr Colour kRunnerColour{255, 0, 255};
// The setup screen's colours, as a player sees them: the background, the
// entry box active and passive, the error screen's outline, the preview's
// placeholder.
inline constexpr Colour kGrey{220, 220, 220};
inline constexpr Colour kActive{141, 182, 205};
inline constexpr Colour kPassive{38, 38, 38};
inline constexpr Colour kErrorOutline{100, 0, 0};
inline constexpr Colour kPlaceholder{90, 90, 90};

struct GameFixture : ::testing::Test {
  AssetDir dir;
  FakePlatform pf;
  media::SurfacePtr win_surface = window_surface();
  Game g{pf, win_surface.get(), [](int lo, int) { return lo; }};

  GameFixture() {
    write_png(dir.path() + "/runner.png", 40, 60, kRunnerColour);
    load_shell_pictures(g);
  }

  // Pick runner.png as if through the dialog, as the setup screen would.
  void pick(const std::string& path = "runner.png") {
    pf.dialog_answers.push_back(path);
    g.img_dir = get_img_dir(g);
  }
  // As after the first setup screen returned factor.
  void start_play(double factor = 1) {
    pick();
    g.size = factor;
    make_play_objects(g);
  }
  // A batch that activates the box, types text and presses Return.
  static std::vector<Event> confirm(const std::string& text) {
    std::vector<Event> b{click(300, 480)};
    for (char c : text) b.push_back(typed(c));
    b.push_back(key(SDLK_RETURN));
    return b;
  }
  SDL_Surface* win() { return win_surface.get(); }
  Colour at(int x, int y) { return media::pixel_at(win(), x, y); }
  int count(const Rect& r, const std::function<bool(Colour)>& pred) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
};

}  // namespace testing_support
