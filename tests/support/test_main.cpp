#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/memory.h"
#include "media/text.h"

int main(int argc, char** argv) {
  media::hand_back_large_frees();  // as the game does
  // These tests need no desktop, and leave alone the one they are started from:
  // even on its dummy video driver SDL joins the session bus it finds, named or
  // at $XDG_RUNTIME_DIR/bus (or, with a display but no bus, has dbus-launch
  // start one).
#ifndef _WIN32
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    unsetenv(name);
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  media::init_text();
  const int rc = RUN_ALL_TESTS();
  media::shutdown_text();
  return rc;
}
