// Leapwick: an endless runner whose runner is any PNG picture you pick.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstring>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "Leapwick.h"
#include "media/platform.h"
#include "media/text.h"

namespace {

struct SdlSession {
  ~SdlSession() {
    media::shutdown_text();
    if (TTF_WasInit()) TTF_Quit();
    IMG_Quit();
    SDL_Quit();
  }
};

struct WindowCloser {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

int fail(const char* what, const char* why) {
  std::fprintf(stderr, "leapwick: %s: %s\n", what, why);
  return 1;
}

}  // namespace

int main() {
#ifdef __GLIBC__
  // Pictures are decoded and scaled through large temporary buffers. After the
  // first large free, glibc raises its mmap threshold and keeps such memory in
  // the heap once freed; a fixed threshold hands it back to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // Present the window surface directly. SDL's default goes through an OpenGL
  // texture, which costs several times the CPU and memory where there is no GPU.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL", SDL_GetError());
  SdlSession session;

  // With no display SDL may quietly pick a driver that shows nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
    return fail("no display to show the game on", "set DISPLAY (or WAYLAND_DISPLAY) to a running window system");

  IMG_Init(IMG_INIT_PNG);
  try {
    media::init_text();
  } catch (const media::FontError& e) {
    return fail("cannot start", e.what());
  }

  std::unique_ptr<SDL_Window, WindowCloser> window(
      SDL_CreateWindow("Leapwick.game", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 900, 600, 0));
  if (!window) return fail("cannot open the window", SDL_GetError());
  SDL_Surface* win = SDL_GetWindowSurface(window.get());
  if (!win) return fail("cannot draw in the window", SDL_GetError());

  media::SdlPlatform platform(window.get(), media::default_helper_path());
  try {
    Game g(platform, win);
    load_shell_pictures(g);
    SDL_SetWindowIcon(window.get(), g.logo_img.surface());
    play(g);
  } catch (const CloseRequested&) {
    return 0;
  } catch (const media::LoadError& e) {
    return fail("cannot load", e.what());
  } catch (const media::FontError& e) {
    return fail("cannot draw text", e.what());
  }
  return 0;
}
