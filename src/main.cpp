// Leapwick: an endless runner whose runner is any PNG picture you pick.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "Leapwick.h"
#include "media/desktop.h"
#include "media/fatal.h"
#include "media/memory.h"
#include "media/platform.h"
#include "media/text.h"

namespace {

// Why the game cannot go on, in words for the player: "what: why".
struct StartError : std::runtime_error {
  StartError(const std::string& what, const std::string& why) : std::runtime_error(what + ": " + why) {}
};

std::string sdl_reason() {
  const char* e = SDL_GetError();
  return e && *e ? e : "SDL gave no reason";
}

// SDL with video and the text face, each shut down in reverse
// order; a part that fails to start throws, and the parts before it shut down.
class SdlSession {
  struct Video {
    Video() {
      media::survive_x_errors();
      const media::DriverPlan plan = media::plan_video_driver(std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"));
      if (!plan.driver.empty()) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, plan.driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
          std::fprintf(stderr, "leapwick: %s\n", plan.note.c_str());
        } else {
          // No X server answers there after all: run where we were asked to.
          SDL_ResetHint(SDL_HINT_VIDEODRIVER);
          if (SDL_Init(SDL_INIT_VIDEO) != 0) throw StartError("cannot start SDL", sdl_reason());
        }
      } else if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        throw StartError("cannot start SDL", sdl_reason());
      }
      // With no display SDL may quietly pick a driver that shows nothing.
      const char* driver = SDL_GetCurrentVideoDriver();
      if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_Quit();
        throw StartError("no display to show the game on", "set DISPLAY (or WAYLAND_DISPLAY) to a running window system");
      }
    }
    ~Video() { SDL_Quit(); }
  };
  struct TextFace {
    TextFace() {
      try {
        media::init_text();
      } catch (const media::FontError& e) {
        shut();
        throw StartError("cannot start", e.what());
      }
    }
    ~TextFace() { shut(); }
    static void shut() {
      media::shutdown_text();
      if (TTF_WasInit()) TTF_Quit();
    }
  };
  Video video_;
  TextFace text_;
};

struct WindowCloser {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowCloser>;

WindowPtr open_window() {
  WindowPtr window(SDL_CreateWindow(media::kGameCaption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 900, 600, 0));
  if (!window) throw StartError("cannot open the window", sdl_reason());
  return window;
}

// Everything from SDL's start to the window's close; throws on any failure.
void run_game() {
  media::enter_game_folder();
  SdlSession session;
  // How frames reach the screen depends on the driver SDL runs (X11: directly
  // from the window surface). SDL reads this at the first window surface.
  const char* driver = SDL_GetCurrentVideoDriver();
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, media::framebuffer_acceleration_for(driver));
  WindowPtr window = open_window();
  SDL_Surface* win = SDL_GetWindowSurface(window.get());
  if (!win) {
    const char* e = SDL_GetError();
    throw StartError("cannot draw in the window", e && *e ? std::string(e)
                                                           : std::string("SDL gave no window surface on its ") +
                                                                 (driver ? driver : "unknown") + " video driver");
  }

  const std::unique_ptr<media::Platform> platform = media::make_platform(window.get());
  media::set_current_platform(platform.get());
  struct Unregister {
    ~Unregister() { media::set_current_platform(nullptr); }
  } unregister;

  Game g(*platform, win);
  load_shell_pictures(g);
  SDL_SetWindowIcon(window.get(), g.logo_img.surface());
  play(g);
}

// Tells the failure that ends the game (on Windows in a message box too); the exit status.
int fail(const std::string& what, const char* why) {
  media::tell_fatal("leapwick: " + what + ": " + why);
  return 1;
}

}  // namespace

int main() {
  media::hand_back_large_frees();
  try {
    run_game();
  } catch (const CloseRequested&) {
    return 0;
  } catch (const StartError& e) {
    media::tell_fatal(std::string("leapwick: ") + e.what());
    return 1;
  } catch (const media::LoadError& e) {
    return fail("cannot load", e.what());
  } catch (const media::FontError& e) {
    return fail("cannot draw text", e.what());
  } catch (const std::bad_alloc&) {
    return fail("out of memory", "the game cannot go on");
  } catch (const std::exception& e) {
    return fail("stopped on an error", e.what());
  }
  return 0;
}
