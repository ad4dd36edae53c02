#pragma once
// A scripted platform for driving the screens without a display.
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/input.h"
#include "media/picture.h"
#include "media/platform.h"
#include "support/events.h"

namespace testing_support {

using media::Colour;
using media::Event;
using media::Rect;


// Far beyond any test's frames without a script (the speed ramp takes 4402).
inline constexpr int kDryLimit = 50000;

// Thrown by FakePlatform when a loop keeps asking a script that has run dry.
struct ScriptRanDry : std::logic_error {
  ScriptRanDry()
      : std::logic_error("the scripted platform ran dry: a loop asked for events " + std::to_string(kDryLimit) +
                         " times in a row with nothing scripted") {}
};

class FakePlatform : public media::Platform {
 public:
  // Batches handed out by take_events / wait_events, in order. When the script
  // runs out, take_events gives nothing and wait_events a close request; after
  // kDryLimit take_events calls in a row with nothing scripted, take_events
  // throws ScriptRanDry, so a loop that nothing ends fails its test instead of
  // spinning forever.
  std::deque<std::vector<Event>> batches;
  // Key snapshots, one per key_snapshot() call; after they run out, `keys`.
  std::deque<media::KeySnapshot> snapshots;
  media::KeySnapshot keys;
  std::deque<std::string> dialog_answers;  // each open_file_dialog() takes one ("" when out)
  std::optional<std::string> clipboard;

  int dry_calls = 0;  // take_events calls in a row that found nothing scripted

  int presents = 0, dialogs = 0, pastes = 0;
  int waits = 0;                    // wait_events calls: the screen slept until an event came
  std::function<void()> on_wait;    // called as each wait_events begins, before it takes a batch
  std::vector<int> frame_rates;  // the rate each wait_frame was asked for
  std::vector<int> sleeps;
  std::vector<std::string> pictures_from;  // what the game said its picture comes from, in order
  std::function<void(SDL_Surface*)> on_present;  // called at every present
  media::MouseState pointer;  // what mouse() answers; nobody at the mouse until set
  std::vector<std::optional<Rect>> text_boxes;  // every text_box() the screens told, in order

  // The current platform while it lives, so the buttons read `pointer`.
  FakePlatform() { media::set_current_platform(this); }
  ~FakePlatform() override { media::set_current_platform(nullptr); }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::vector<Event> take_events() override;
  std::vector<Event> wait_events() override;
  media::KeySnapshot key_snapshot() override;
  media::MouseState mouse() override { return pointer; }
  void present(SDL_Surface* win) override;
  void wait_frame(media::FrameClock&, int framerate) override { frame_rates.push_back(framerate); }
  void sleep_seconds(int s) override { sleeps.push_back(s); }
  std::string open_file_dialog() override;
  std::optional<std::string> clipboard_utf8() override {
    ++pastes;
    return clipboard;
  }
  void text_box(std::optional<Rect> where) override { text_boxes.push_back(where); }
  void picture_from(const std::string& path) override { pictures_from.push_back(path); }
};

// The lines of a captured stderr that the game wrote ("leapwick: ...").
std::vector<std::string> leapwick_lines(const std::string& err);

// A window-like 900 x 600 surface in the window's usual pixel format.
media::SurfacePtr window_surface();
// A new folder of the test's own in the system's temporary folder.
std::string make_temp_dir();
// Write a solid-colour PNG file of w x h.
void write_png(const std::string& path, int w, int h, Colour c, Uint8 alpha = 255);
// A fresh directory with an imgs/ folder of plain test pictures, made the
// working directory while the object lives.
class AssetDir {
 public:
  AssetDir();
  ~AssetDir();
  const std::string& path() const { return dir_; }

  // Sizes of the test pictures at natural size.
  static constexpr int kCactusW = 40, kCactusH = 60;   // at 0.9: 36 x 54
  static constexpr int kGroundW = 1400, kGroundH = 100; // at 0.7: 980 x 70
  static constexpr int kSkyW = 1400, kSkyH = 100;
  static constexpr int kRestartW = 100, kRestartH = 100;

 private:
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace testing_support
