// The floor for the whole-process figures: the least a program can do to show
// the game's window at the game's frame rate. It opens the same 900 x 600
// window with the same presentation hint, then fills and presents it 60 times
// a second with the same frame clock, until asked to close (or SIGTERM).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "leapwick_floor: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("Leapwick floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 900, 600, 0);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "leapwick_floor: cannot open the window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / 60));
  auto last = clock::now();
  const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
  for (;;) {
    SDL_Event e;
    bool quit = false;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) quit = true;
    if (quit) break;
    SDL_FillRect(surface, nullptr, white);
    SDL_UpdateWindowSurface(window);
    const auto due = last + frame;
    if (clock::now() < due) std::this_thread::sleep_until(due);
    last = clock::now();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
