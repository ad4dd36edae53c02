// Which video driver the game asks for, how it presents, and how the helper
// reaches the game's display.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "media/desktop.h"
#include "media/linux/window_home.h"

namespace {

struct PlanCase {
  const char* sdl_videodriver;
  const char* display;
  std::string driver;  // "" leaves SDL's choice alone
};

TEST(PlanVideoDriver, WaylandMovesToXWaylandOnlyWhenThereIsOne) {
  const PlanCase cases[] = {
      {"wayland", ":1", "x11"},   {"Wayland", ":0.0", "x11"}, {"wayland", nullptr, ""},
      {"wayland", "", ""},        {"x11", ":1", ""},          {nullptr, ":1", ""},
      {nullptr, nullptr, ""},     {"kmsdrm", ":1", ""},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::string(c.sdl_videodriver ? c.sdl_videodriver : "(unset)") + " / " +
                 (c.display ? c.display : "(unset)"));
    const media::DriverPlan plan = media::plan_video_driver(c.sdl_videodriver, c.display);
    EXPECT_EQ(plan.driver, c.driver);
    // A move is said in one line that names where the game went; no move, no line.
    if (c.driver.empty()) {
      EXPECT_TRUE(plan.note.empty());
    } else {
      EXPECT_NE(plan.note.find("XWayland"), std::string::npos);
      EXPECT_NE(plan.note.find(c.display), std::string::npos);
      EXPECT_EQ(plan.note.find('\n'), std::string::npos);
    }
  }
}

TEST(FramebufferAcceleration, OffWhereItPaysOnWhereSdlNeedsIt) {
  EXPECT_STREQ(media::framebuffer_acceleration_for("x11"), "0");
  EXPECT_STREQ(media::framebuffer_acceleration_for("wayland"), "1");
  EXPECT_STREQ(media::framebuffer_acceleration_for(nullptr), "0");
}

TEST(HelperInvocation, OnTheGamesDisplayWithTheGameWindowAsParent) {
  using Kind = media::WindowHome::Kind;
  const media::WindowHome x11{Kind::x11, ":7", 0x2a00005};
  EXPECT_EQ(media::helper_pick_args(x11), (std::vector<std::string>{"--parent-x11", "0x2a00005"}));
  EXPECT_EQ(media::helper_environment(x11), (std::vector<std::string>{"GDK_BACKEND=x11", "DISPLAY=:7"}));

  const media::WindowHome wayland{Kind::wayland, "", 0};
  EXPECT_TRUE(media::helper_pick_args(wayland).empty());
  EXPECT_EQ(media::helper_environment(wayland), (std::vector<std::string>{"GDK_BACKEND=wayland"}));

  const media::WindowHome unknown{};
  EXPECT_TRUE(media::helper_pick_args(unknown).empty());
  EXPECT_TRUE(media::helper_environment(unknown).empty());
}

TEST(XErrors, OnlyAMessageToAWindowThatIsGoneGoesUntold) {
  struct Case {
    int error_code;
    int request_code;
    bool told;
  };
  const Case cases[] = {
      {BadWindow, X_SendEvent, false},      // the addressee left; SDL's last wake-up as the game closes
      {BadWindow, X_ChangeProperty, true},  // the same window, but we were writing to it
      {BadWindow, X_MapWindow, true},
      {BadValue, X_SendEvent, true},        // a malformed message of ours
      {BadAccess, X_SendEvent, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error_code) + " from request " + std::to_string(c.request_code));
    EXPECT_EQ(media::x_error_worth_telling(c.error_code, c.request_code), c.told);
  }
}

}  // namespace
