// The Linux forms of the platform: the file dialog and the clipboard's raw
// bytes come from the GTK helper program beside the game. While the helper
// runs, the window keeps answering the window manager: SDL's events are pumped
// (pings answered) but stay queued for the screen that takes them next, and
// the window's content is shown again whenever it is uncovered.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "media/linux/helper_process.h"
#include "media/linux/window_home.h"
#include "media/sdl_platform.h"

namespace media {
namespace {

// More than any path. (A paste's limit and deadline are every desktop's,
// sdl_platform.h; the helper itself gives up on a silent clipboard owner after
// a second, and the deadline also covers its start on a busy machine.)
constexpr std::size_t kMaxPathBytes = 64 * 1024;

// Where the GTK helper program lives: beside the game's own executable.
std::string helper_beside_the_game() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "leapwick-gtk-helper";
  std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "leapwick-gtk-helper";
}

// Pumping answers the window manager's pings (_NET_WM_PING) and leaves every
// event in SDL's queue, so the screen handles them afterwards, in order; an
// uncovered window is shown again.
void keep_answering(ExposeWatch& watch) {
  SDL_PumpEvents();
  // Presenting waits on the display, which may queue events meanwhile: take
  // them too, before the wait sleeps on the connection again.
  if (watch.show_if_exposed()) SDL_PumpEvents();
}

class LinuxPlatform final : public SdlPlatform {
 public:
  explicit LinuxPlatform(SDL_Window* window)
      : SdlPlatform(window), helper_(helper_beside_the_game()), home_(window_home(window)) {
    survive_x_errors(home_);
  }
  std::string open_file_dialog() override;
  std::optional<std::string> clipboard_utf8() override;

 private:
  HelperOptions helper_options(std::size_t max_bytes, ExposeWatch& watch);

  std::string helper_;
  WindowHome home_;
};

// While the helper runs, the window keeps answering, and is shown again when uncovered.
HelperOptions LinuxPlatform::helper_options(std::size_t max_bytes, ExposeWatch& watch) {
  HelperOptions o;
  o.max_bytes = max_bytes;
  o.env = helper_environment(home_);
  o.while_waiting = [&watch] { keep_answering(watch); };
  // On X11 the wait sleeps until the display has something for the window.
  o.wake_fd = home_.x11_fd;
  return o;
}

std::string LinuxPlatform::open_file_dialog() {
  std::vector<std::string> args{"pick"};
  for (std::string& a : helper_pick_args(home_)) args.push_back(std::move(a));
  HelperResult r;
  {
    ExposeWatch watch(window_, ExposeWatch::When::at_next_pump);
    // No deadline: the player takes as long as they like.
    r = run_helper(helper_, args, helper_options(kMaxPathBytes, watch));
  }
  if (!r.complete && r.exit_code < 0)
    std::fprintf(stderr, "leapwick: the file dialog could not be shown (%s)\n", helper_.c_str());
  // The dialog had the keyboard; hand it back to the game window.
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  // The path counts once the helper has closed its output, even if it was
  // ended afterwards while tidying up; it prints nothing on a cancel.
  if (!r.complete || r.truncated) return {};
  return r.out;
}

std::optional<std::string> LinuxPlatform::clipboard_utf8() {
  if (home_.kind == WindowHome::Kind::wayland) {
    // Natively on Wayland only the focused window may read the clipboard, and
    // that is the game's, not the helper's. SDL asks for
    // "text/plain;charset=utf-8" but hands the bytes over as a C string, so a
    // paste there ends at the first NUL instead of leaving it out.
    if (!SDL_HasClipboardText()) return std::nullopt;
    const std::unique_ptr<char, SdlFree> text(SDL_GetClipboardText());
    if (!text) return std::nullopt;
    return std::string(text.get());
  }
  HelperResult r;
  {
    ExposeWatch watch(window_, ExposeWatch::When::at_next_pump);
    HelperOptions o = helper_options(kMaxClipboardBytes, watch);
    o.deadline = kPasteDeadline;
    r = run_helper(helper_, {"paste"}, o);
  }
  if (r.timed_out || r.exit_code == 3)
    std::fprintf(stderr, "leapwick: the clipboard's owner did not answer; nothing pasted\n");
  else if (r.exit_code < 0)
    std::fprintf(stderr, "leapwick: the clipboard could not be read (%s)\n", helper_.c_str());
  if (!r.complete || r.exit_code != 0 || r.truncated) return std::nullopt;
  return r.out;
}

}  // namespace

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<LinuxPlatform>(window); }

}  // namespace media
