/*
 * Plays queued input back to the screens, counts what they ask for, and prepares the surfaces,
 * pictures and folders that tests run on. Event batches, key snapshots and dialog answers are
 * taken from the front of their queues, each with its own fallback once empty. take_events and
 * wait_events drain the same batches, so their order in the script holds across both. AssetDir
 * changes the working directory of the whole process, which lets relative paths such as
 * imgs/cactus.png find the test pictures.
 */
#include "support/fake_platform.h"

#include <SDL_image.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

std::vector<Event> FakePlatform::take_events() {
  if (batches.empty()) {
    // The count rises before the comparison, so 50000 empty calls in a row return nothing and the
    // next one throws.
    if (++dry_calls > kDryLimit) throw ScriptRanDry();
    return {};
  }
  dry_calls = 0;
  std::vector<Event> b = std::move(batches.front());
  batches.pop_front();
  return b;
}

std::vector<Event> FakePlatform::wait_events() {
  ++waits;
  // Runs before the queue is looked at, so the hook can push the very batch this wait returns.
  if (on_wait) on_wait();
  // Returning here leaves dry_calls alone, so waiting on an empty script never throws
  // ScriptRanDry.
  if (batches.empty()) return {close_request()};
  return take_events();
}

media::KeySnapshot FakePlatform::key_snapshot() {
  if (snapshots.empty()) return keys;
  media::KeySnapshot s = snapshots.front();
  snapshots.pop_front();
  return s;
}

void FakePlatform::present(SDL_Surface* win) {
  ++presents;
  if (on_present) on_present(win);
}

std::string FakePlatform::open_file_dialog() {
  ++dialogs;
  if (dialog_answers.empty()) return "";
  std::string a = dialog_answers.front();
  dialog_answers.pop_front();
  return a;
}

std::vector<std::string> leapwick_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < err.size()) {
    // With no newline left, find gives npos and min cuts it to the end of the text, so an
    // unfinished last line still counts.
    const std::size_t end = std::min(err.find('\n', at), err.size());
    if (err.compare(at, 9, "leapwick:") == 0) lines.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

media::SurfacePtr window_surface() {
  return media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 900, 600, 32, SDL_PIXELFORMAT_RGB888));
}

void write_png(const std::string& path, int w, int h, Colour c, Uint8 alpha) {
  media::SurfacePtr s = media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, alpha));
  if (IMG_SavePNG(s.get(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

std::string make_temp_dir() {
#ifdef _WIN32
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path p = tmp / ("leapwick-test-" + std::to_string(_getpid()) + "-" + std::to_string(n));
    // False means the name is already taken, so the next n is tried; other failures throw.
    if (std::filesystem::create_directory(p)) return p.string();
  }
#else
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/leapwick-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  return tmpl;
#endif
}

AssetDir::AssetDir() {
  dir_ = make_temp_dir();
  std::filesystem::create_directory(dir_ + "/imgs");
  const std::string i = dir_ + "/imgs/";
  write_png(i + "logo.png", 400, 200, {200, 120, 30});
  write_png(i + "over.png", 500, 150, {40, 40, 160}, 128);
  write_png(i + "nopng.png", 100, 100, {90, 90, 90});
  write_png(i + "newimg.png", 400, 150, {30, 150, 30});
  write_png(i + "ground.png", kGroundW, kGroundH, {120, 80, 40});
  write_png(i + "sky.png", kSkyW, kSkyH, {150, 200, 250});
  write_png(i + "cactus.png", kCactusW, kCactusH, {0, 160, 0});
  write_png(i + "restart.png", kRestartW, kRestartH, {200, 0, 0});
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
}

AssetDir::~AssetDir() {
  // The error_code overloads report failure without throwing from a destructor. The old directory
  // is restored first because Windows will not remove a folder that is in use as the working
  // directory.
  std::error_code ec;
  std::filesystem::current_path(old_cwd_, ec);
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace testing_support
