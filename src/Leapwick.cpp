#include "Leapwick.h"

#include <cmath>
#include <cstdio>

#include "entry_text.h"
#include "media/text.h"

using media::Colour;
using media::Event;
using media::Rect;

namespace {

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kGrey{220, 220, 220};
constexpr Colour kLabel{100, 100, 100};
constexpr Colour kHintText{200, 200, 200};
constexpr Colour kActive{141, 182, 205};   // lightskyblue3
constexpr Colour kPassive{38, 38, 38};     // gray15
constexpr Colour kErrorOutline{100, 0, 0};
constexpr Colour kErrorText{175, 0, 0};

// Where play begins. A restart after contact puts only the obstacle back
// (further right, at kRestartObstacleX) and the three speeds; the layers keep
// their places. Going back through the setup screen (B) makes a new runner and
// a new obstacle, and keeps the layers' places and speeds.
struct Start {
  const char* img;
  double scale;
  double speed;
  int x, y;  // the layers' top left; the obstacle's left and baseline
};
constexpr Start kGround{"imgs/ground.png", 0.7, 8, 0, 550};
constexpr Start kSky{"imgs/sky.png", 0.7, 1, 0, 200};
constexpr Start kObstacle{"imgs/cactus.png", 0.9, 8, 900, 580};
constexpr int kRestartObstacleX = 1000;
constexpr int kRestartX = 400, kRestartY = 300;
constexpr int kRunnerX = 50;
constexpr int kRunnerRow = 590;
constexpr double kSpeedCap = 30;
constexpr double kSpeedStep = 0.005;
constexpr double kScoreStep = 0.1;

// The entry font is asked for at size 90; it is drawn 5 pixels inside a box 70
// pixels high, so we render it at 62 pixels, where one line of digits fills the box.
constexpr int kEntryFontPx = 62;
constexpr const char* kEntryHint = "0.1, 0.2, 2, 3 etc";
constexpr Rect kInitialBox{220, 450, 300, 70};
constexpr int kBoxMinWidth = 470;

void show(SDL_Surface* win, const std::string& text, int x, int y, int size, Colour c) {
  media::draw_label(win, media::set_text(text, x, y, size, c));
}

media::Picture placeholder_preview() { return media::resized(media::load_png("imgs/nopng.png"), 200, 200); }

bg new_layer(const Start& s) { return bg(s.img, s.scale, s.speed, s.x, s.y); }
cactus new_obstacle(const Game& g) {
  return cactus(kObstacle.img, kObstacle.scale, kObstacle.speed, kObstacle.x, kObstacle.y, g.random);
}

// Takes the events of a pass, first waiting for one when `wait`; a close
// request ends the game. Tells whether the window was uncovered meanwhile.
bool take_pass_events(Game& g, bool wait = false) {
  bool exposed = false;
  for (const Event& e : wait ? g.platform.wait_events() : g.platform.take_events()) {
    if (e.type == Event::Type::close) {
      g.run = false;
      throw CloseRequested{};
    }
    exposed = exposed || e.type == Event::Type::expose;
  }
  return exposed;
}

struct SetupState {
  media::FrameClock clock;
  std::string user_text;
  Rect input_rect = kInitialBox;
  Colour color = kPassive;
  bool active = false;
};

// Fill, logo, "Image:", preview and the image-choice button (which may run the picker).
void draw_setup_top(Game& g, SDL_Surface* win) {
  media::fill(win, kGrey);
  g.logo_img.draw(win, 300, 50);
  show(win, "Image:", 100, 65, 30, kLabel);
  g.p_img.draw(win, 50, 100);
  if (g.selectIMG_button->draw(win)) {
    g.img_dir = get_img_dir(g);
    g.platform.picture_from(g.img_dir);
  }
  show(win, "How much would you like to scale the image? ", 20, 400, 40, kLabel);
}

// Draws the entry text and applies the box width rule.
void draw_entry_text(SDL_Surface* win, SetupState& s) {
  const media::Label text = media::set_text(s.user_text, 225, 455, kEntryFontPx, kLabel);
  media::draw_label(win, text);
  s.input_rect.w = std::max(kBoxMinWidth, text.full_width + 10);
}

void normal_drawing(Game& g, SDL_Surface* win, SetupState& s) {
  draw_setup_top(g, win);
  show(win, "Press enter to continue.", 350, 530, 20, kLabel);
  if (s.active) {
    s.color = kActive;
  } else {
    s.color = kPassive;
    if (s.user_text.empty()) show(win, kEntryHint, 225, 455, kEntryFontPx, kHintText);
  }
  media::outline(win, s.input_rect, s.color, 2);
  draw_entry_text(win, s);
  g.platform.text_box(s.input_rect);
  g.platform.present(win);
  g.platform.wait_frame(s.clock, g.framerate);
}

void error_screen(Game& g, SDL_Surface* win, SetupState& s) {
  draw_setup_top(g, win);
  show(win, kEntryHint, 225, 455, kEntryFontPx, kHintText);
  media::outline(win, s.input_rect, kErrorOutline, 2);
  draw_entry_text(win, s);
  show(win, "Error, check that:", 353, 522, 20, kErrorText);
  show(win, "- You have written a number with dots for commas", 200, 545, 20, kErrorText);
  show(win, "- You have selected a .png file", 300, 565, 20, kErrorText);
  g.platform.present(win);
  g.platform.sleep_seconds(3);
}

// Handles one event; gives the factor when a Return was accepted.
std::optional<double> handle_setup_event(Game& g, SDL_Surface* win, SetupState& s, const Event& e) {
  switch (e.type) {
    case Event::Type::close:
      g.run = false;
      throw CloseRequested{};
    case Event::Type::mouse_down:
      s.active = contains(s.input_rect, e.x, e.y);
      return std::nullopt;
    case Event::Type::key_down:
      break;
    case Event::Type::drop:
      // A file dropped on the window counts as a pick, if it is a picture we can use.
      if (take_picture(g, e.text)) {
        g.img_dir = e.text;
        g.platform.picture_from(g.img_dir);
      }
      return std::nullopt;
    case Event::Type::expose:
    case Event::Type::other:
      return std::nullopt;
  }
  if (!s.active) return std::nullopt;
  if (e.key == SDLK_BACKSPACE) {
    pop_last_char(s.user_text);
  } else if (e.key == SDLK_RETURN) {
    s.user_text = remove_blanks(s.user_text);
    const std::optional<double> number = parse_number(s.user_text);
    // Beyond a number and a .png path, the factor must give a runner we can
    // hold: zero, negative, infinite or absurdly large factors are refused here.
    if (number && g.img_dir.find(".png") != std::string::npos && usable_factor(g, *number)) return number;
    error_screen(g, win, s);
    s.user_text.clear();
  } else {
    s.user_text += e.text;
  }
  if (e.key == SDLK_v && (e.mod & KMOD_CTRL)) {
    if (const std::optional<std::string> bytes = g.platform.clipboard_utf8())
      if (std::optional<std::string> text = decode_paste(*bytes)) s.user_text = std::move(*text);
  }
  return std::nullopt;
}

}  // namespace

Game::Game(media::Platform& pf, SDL_Surface* window, media::RandomSource source)
    : platform(pf), random(std::move(source)), win(window) {}

void load_shell_pictures(Game& g) {
  g.logo_img = media::scaled_image("imgs/logo.png", 0.7);
  g.framerate = 60;
  g.game_over_img = media::scaled_image("imgs/over.png", 1);
  g.p_img = placeholder_preview();
  g.img_dir.clear();
  g.selectIMG_button.emplace(55, 310, "imgs/newimg.png", 0.4);
}

void play(Game& g) {
  g.size = mainMenu(g, g.win);
  make_play_objects(g);
  while (g.run) run_frame(g);
}

void make_play_objects(Game& g) {
  make_runner(g, g.size);
  g.ground = new_layer(kGround);
  g.sky = new_layer(kSky);
  g.cac = new_obstacle(g);
  g.restart_button.emplace(kRestartX, kRestartY, "imgs/restart.png", 1);
  g.score = 0;
  g.run = true;
}

bool usable_factor(const Game& g, double factor) {
  return media::scaled_size(g.img_size.w, g.img_size.h, factor).has_value();
}

namespace {

// Why the picked file gave no runner, in the player's words.
const char* why_no_runner(media::LoadError::Cause cause) {
  switch (cause) {
    case media::LoadError::Cause::gone:
      return "the picked file has gone";
    case media::LoadError::Cause::unreadable:
      return "the picked file cannot be read";
    case media::LoadError::Cause::not_png:
      return "the picked file is not a PNG picture any more";
    case media::LoadError::Cause::too_big:
      return "the picked file's picture is too big at this factor";
    case media::LoadError::Cause::too_small:
      return "the picked file's picture is too small at this factor";
    case media::LoadError::Cause::other:
      break;
  }
  return "the picked file gives no runner";
}

}  // namespace

void make_runner(Game& g, double factor) {
  try {
    // The file as it is now, whatever happened to it since the pick.
    g.p = player(g.img_dir, factor, kRunnerX, kRunnerRow);
  } catch (const media::LoadError& e) {
    // Play on with the picture as it was picked, from the copy kept then.
    const std::optional<media::Size> sz = media::scaled_size(g.img_size.w, g.img_size.h, factor);
    if (!sz || !g.img_kept) throw;
    std::fprintf(stderr, "leapwick: %s (%s); the runner is the picture as it was picked\n", why_no_runner(e.cause()),
                 e.what());
    g.p = player(media::resized(g.img_kept, sz->w, sz->h), 1, kRunnerX, kRunnerRow);
  }
}

void run_frame(Game& g) {
  take_pass_events(g);
  const media::KeySnapshot userInput = g.platform.key_snapshot();
  if (userInput.held(SDLK_b)) {
    g.size = mainMenu(g, g.win);
    g.score = 0;
    make_runner(g, g.size);
    g.cac = new_obstacle(g);
  }
  g.p->jump(userInput);
  if (g.ground->scroll_speed < kSpeedCap) {
    g.ground->scroll_speed += kSpeedStep;
    g.sky->scroll_speed += kSpeedStep;
    g.cac->scroll_speed += kSpeedStep;
  }
  g.score += kScoreStep;
  draw(g, g.win, g.score);
  if (g.p->check_collosion(*g.cac)) game_over(g, g.win);
  g.platform.wait_frame(g.clock, g.framerate);
}

std::string score_text(double score) {
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::nearbyint(score));
  return std::string("Score: ") + digits;
}

void draw(Game& g, SDL_Surface* win, double score) {
  media::fill(win, kWhite);
  g.ground->draw(win);
  g.sky->draw(win);
  g.cac->draw(win);
  g.p->draw(win);
  show(win, score_text(score), g.win_width - 150, 10, 25, kLabel);
  show(win, "Press B to return", 10, 10, 15, kLabel);
  g.platform.present(win);
}

void game_over(Game& g, SDL_Surface* win) {
  // Each pass paints the two pictures again over what the window holds, so
  // their half-transparent parts thicken until a pass changes nothing. From
  // then on the picture stays as it is: the screen sleeps until an event comes
  // (the pointer, a button, a key, a close, an expose, a drop), gives it a
  // pass, and shows the picture again only when the window was uncovered.
  bool settled = false;
  for (;;) {
    const bool exposed = take_pass_events(g, settled);
    bool changed = false;
    {
      media::ChangeWatch watch(win);
      g.game_over_img.draw(win, 150, 200);
      if (g.restart_button->draw(win)) break;
      changed = watch.changed();
    }
    const media::KeySnapshot userInput = g.platform.key_snapshot();
    if (userInput.held(SDLK_b)) {
      const double factor = mainMenu(g, win);
      g.score = 0;
      make_runner(g, factor);
      changed = true;  // the setup screen's picture is under the overlay now
    }
    if (changed || exposed) g.platform.present(win);
    settled = !changed;
  }
  g.cac->rect.x = kRestartObstacleX;
  g.score = 0;
  g.ground->scroll_speed = kGround.speed;
  g.sky->scroll_speed = kSky.speed;
  g.cac->scroll_speed = kObstacle.speed;
}

double mainMenu(Game& g, SDL_Surface* win) {
  SetupState s;
  (void)media::font(kEntryFontPx);
  for (;;) {
    // Nothing on this screen changes between events, so wait for the next one.
    for (const Event& e : g.platform.wait_events()) {
      if (const std::optional<double> factor = handle_setup_event(g, win, s, e)) {
        g.platform.text_box(std::nullopt);
        return *factor;
      }
      normal_drawing(g, win, s);
    }
  }
}

std::string get_img_dir(Game& g) {
  media::fill(g.win, kGrey);
  g.logo_img.draw(g.win, 300, 50);
  show(g.win, "Please select your player IMG", 75, 400, 50, kLabel);
  g.platform.present(g.win);

  std::string fie_path = g.platform.open_file_dialog();
  if (take_picture(g, fie_path)) return fie_path;
  // A .png that does not load is as good as no pick at all.
  if (fie_path.find(".png") != std::string::npos) fie_path.clear();
  g.p_img = placeholder_preview();
  g.img_kept = media::Picture();
  g.img_size = media::Size{};
  return fie_path;
}

bool take_picture(Game& g, const std::string& path) {
  if (path.find(".png") == std::string::npos) return false;
  try {
    // One decode gives the preview and the copy kept for when the file can no longer give a runner.
    media::DecodedPng d = media::decode_png(path, [](media::Size natural) {
      return std::vector<media::Size>{{200, 200}, media::bounded_size(natural, kKeptPixels)};
    });
    g.p_img = std::move(d.pictures[0]);
    g.img_kept = std::move(d.pictures[1]);
    g.img_size = d.natural;
    return true;
  } catch (const media::LoadError& e) {
    std::fprintf(stderr, "leapwick: %s\n", e.what());
    return false;
  }
}
