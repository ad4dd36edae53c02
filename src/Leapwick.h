#pragma once
// The game shell: the game state, start-up, the run loop, the frame, the
// game-over screen, the setup screen and the picture picker.
#include <optional>
#include <string>

#include "bg_class.h"
#include "button_class.h"
#include "cactus_class.h"
#include "media/picture.h"
#include "media/png_reader.h"
#include "media/platform.h"
#include "media/random.h"
#include "player_class.h"

// Thrown by any of the three loops when the window is asked to close; the
// program then ends at once with status 0.
struct CloseRequested {};

// The most pixels of the copy of the chosen picture kept for when its file can
// no longer give a runner: 4 MB, and every picture up to 1024 x 1024 (or a strip of the same area)
// is kept whole, so its runner stays exactly as it was at any factor.
inline constexpr long long kKeptPixels = 1024LL * 1024LL;

struct Game {
  Game(media::Platform& platform, SDL_Surface* win, media::RandomSource random = media::default_random());

  media::Platform& platform;
  media::RandomSource random;  // the obstacle's

  int win_width = 900;
  int win_height = 600;
  SDL_Surface* win;
  media::Picture logo_img;
  media::FrameClock clock;
  int framerate = 60;
  media::Picture game_over_img;
  media::Picture p_img;  // 200 x 200 preview of the chosen picture
  std::string img_dir;   // path of the chosen picture; empty until one is chosen
  std::optional<button> selectIMG_button;
  double size = 0;  // the runner's scale factor
  std::optional<player> p;
  std::optional<bg> ground;
  std::optional<bg> sky;
  std::optional<cactus> cac;
  std::optional<button> restart_button;
  double score = 0;
  bool run = true;

  // The chosen picture as the pick found it. Its natural size decides which
  // factors give a usable runner. Each runner is decoded again from the file
  // as it is then; only when that fails (the file has gone, cannot be read, is
  // no PNG picture any more, or is too big at the factor) does the kept copy
  // (at most kKeptPixels, the natural size when it fits) stand in.
  media::Size img_size;  // 0 x 0 until a picture is chosen
  media::Picture img_kept;
};

// Start-up after the window exists: logo, game-over picture, placeholder
// preview, empty path, image-choice button. Throws media::LoadError when an
// asset picture cannot be loaded.
void load_shell_pictures(Game& g);
// The runner from the first setup screen's answer, the layers, the obstacle
// and the restart button; score 0.
void make_play_objects(Game& g);
// Everything after start-up: the first setup screen, the play objects and the
// run loop. Returns only by exception (CloseRequested, or a missing asset).
void play(Game& g);

// One frame of the run loop.
void run_frame(Game& g);
// The frame renderer: paints one frame of play and presents it.
void draw(Game& g, SDL_Surface* win, double score);
// Laid over the last frame until the restart button is clicked.
void game_over(Game& g, SDL_Surface* win);
// The setup screen; returns the confirmed scale factor.
double mainMenu(Game& g, SDL_Surface* win);
// The picker: prompt screen, file dialog, new preview; returns the path.
std::string get_img_dir(Game& g);
// Takes the picture at path as the chosen one (new preview, and what a later
// runner needs) when the path holds ".png" and the file loads; otherwise
// changes nothing and says false. The picker and a file dropped on the setup
// screen both come through here. img_dir is the caller's to set.
bool take_picture(Game& g, const std::string& path);

// A new runner from img_dir at factor, standing at x 50 on row 590: read from
// the file as it is now, or, when that gives none, from the kept copy (saying
// why in one line on stderr).
void make_runner(Game& g, double factor);
// "Score: " and the score rounded to the nearest whole number, halves to even.
std::string score_text(double score);
// Whether factor gives a runner the game can hold from the chosen picture.
bool usable_factor(const Game& g, double factor);
