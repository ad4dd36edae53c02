// The Windows forms of the platform's machine-facing parts: the file dialog is
// the system's own IFileOpenDialog, owned by the game window; the clipboard is
// read directly as CF_UNICODETEXT, on a thread of its own so that an owner
// that never answers cannot hold the game, and opened only once its owner has
// answered, so that such an owner cannot keep it from every other program
// either. No helper program is needed.
#include <SDL_syswm.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "media/sdl_platform.h"
#include "media/windows/wide.h"

namespace media {
namespace {

// The dialog says it was cancelled with this (HRESULT_FROM_WIN32(ERROR_CANCELLED)).
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

HWND native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
  return info.info.win.window;
}

// COM for this thread while it lives (SDL may have started it already, which is fine).
struct ComScope {
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  HRESULT hr;
};

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

struct CoTaskText {
  PWSTR p = nullptr;
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(p); }
};

// The clipboard while it lives; the system lends it to one window at a time.
struct OpenClipboardScope {
  explicit OpenClipboardScope(HWND owner) {
    // Another program may hold it for a moment.
    for (int attempt = 0; attempt < 20 && !open; ++attempt) {
      open = OpenClipboard(owner) != 0;
      if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OpenClipboardScope() {
    if (open) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool open = false;
};

class WindowsPlatform final : public SdlPlatform {
 public:
  using SdlPlatform::SdlPlatform;
  std::string open_file_dialog() override;
  std::optional<std::string> clipboard_utf8() override;
};

std::string WindowsPlatform::open_file_dialog() {
  ComScope com;
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog.p));
  if (FAILED(hr)) {
    std::fprintf(stderr, "leapwick: the file dialog could not be shown (error 0x%08lx)\n", static_cast<unsigned long>(hr));
    return {};
  }
  // Only files that exist, on a file system: the game reads the path it gets.
  // The working directory stays where the game's pictures are, and the pick
  // is not added to the system's recent documents (the game keeps nothing).
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options)))
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR |
                       FOS_DONTADDTORECENT);
  {
    // While the dialog runs its own message loop, Windows asks the game window
    // to paint itself when it is uncovered; SDL only reports that as an
    // event, which nobody takes until the dialog is closed, so the screen last
    // drawn is shown again from inside that loop.
    ExposeWatch watch(window_, ExposeWatch::When::at_once);
    // Modal: returns when the player has chosen or cancelled; meanwhile the
    // dialog's message loop keeps the game window answering.
    hr = dialog->Show(native_window(window_));
  }
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  if (hr == kCancelled) return {};
  if (FAILED(hr)) {
    std::fprintf(stderr, "leapwick: the file dialog failed (error 0x%08lx)\n", static_cast<unsigned long>(hr));
    return {};
  }
  ComPtr<IShellItem> item;
  CoTaskText path;
  if (FAILED(dialog->GetResult(&item.p)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.p)) || !path.p)
    return {};
  return narrow(path.p);
}

// What a reader found on the clipboard.
struct ClipboardRead {
  enum class Outcome { read, owner_silent, not_opened };
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Outcome outcome = Outcome::not_opened;
  std::optional<std::string> text;
};

// A reader is still at work (its owner answered when asked, then stopped
// answering while it rendered the text).
std::atomic<bool> g_reader_busy{false};

// Whether the clipboard's owner answers a message within `within`. Windows
// asks the owner for text it only promised (delayed rendering) inside
// GetClipboardData and waits for its answer with no limit, the clipboard open
// all the while: an owner whose thread looks at no messages (hung, stopped)
// would keep every program from the clipboard for as long as the game runs.
// So the owner is asked first, without the clipboard. No owner means nothing
// is left to render.
bool owner_answers(HWND owner, std::chrono::steady_clock::time_point by) {
  if (!owner) return true;
  using namespace std::chrono;
  const auto left = duration_cast<milliseconds>(by - steady_clock::now()).count();
  if (left <= 0) return false;
  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(left), &ignored)) return true;
  // The owner's window went meanwhile, rendering what it promised as it went.
  return GetLastError() == ERROR_INVALID_WINDOW_HANDLE;
}

void read_clipboard(ClipboardRead& into, std::chrono::steady_clock::time_point by) {
  using Outcome = ClipboardRead::Outcome;
  Outcome outcome = Outcome::not_opened;
  std::optional<std::string> text;
  HWND asked = GetClipboardOwner();
  if (!owner_answers(asked, by)) {
    outcome = Outcome::owner_silent;
  } else {
    OpenClipboardScope clipboard(nullptr);
    // The owner cannot change while the clipboard is ours; if it changed
    // before, the new one is asked too.
    const HWND owner = clipboard.open ? GetClipboardOwner() : nullptr;
    if (!clipboard.open) {
      outcome = Outcome::not_opened;
    } else if (owner != asked && !owner_answers(owner, by)) {
      outcome = Outcome::owner_silent;
    } else {
      outcome = Outcome::read;
      HANDLE data = GetClipboardData(CF_UNICODETEXT);
      const std::size_t bytes = data ? GlobalSize(data) : 0;
      // Each UTF-16 unit makes at most three bytes of UTF-8.
      if (data && bytes / sizeof(wchar_t) * 3 <= kMaxClipboardBytes) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
          text = clipboard_text_utf8(units, bytes / sizeof(wchar_t));
          GlobalUnlock(data);
        }
      }
    }
  }
  // The clipboard is closed again: the next paste may read, even one that
  // comes before this thread has ended (a player's Ctrl+V twice, quickly).
  g_reader_busy = false;
  {
    const std::lock_guard<std::mutex> lock(into.m);
    into.outcome = outcome;
    into.text = std::move(text);
    into.done = true;
  }
  into.cv.notify_all();
}

std::optional<std::string> WindowsPlatform::clipboard_utf8() {
  // One reader at a time: while one left behind still waits on its owner, the
  // clipboard is still open, and another would only wait too.
  if (g_reader_busy.exchange(true)) {
    std::fprintf(stderr, "leapwick: the clipboard's owner did not answer an earlier paste yet; nothing pasted\n");
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + kPasteDeadline;
  // The reader is done with the owner a little before the game gives up on it,
  // so that it can say why.
  const auto reader_by = deadline - std::chrono::milliseconds(100);
  auto read = std::make_shared<ClipboardRead>();
  try {
    std::thread([read, reader_by] { read_clipboard(*read, reader_by); }).detach();
  } catch (const std::system_error&) {
    g_reader_busy = false;
    std::fprintf(stderr, "leapwick: the clipboard could not be read; nothing pasted\n");
    return std::nullopt;
  }
  // Meanwhile the window keeps answering, and its events stay queued.
  ExposeWatch watch(window_, ExposeWatch::When::at_once);
  std::unique_lock<std::mutex> lock(read->m);
  while (!read->done) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "leapwick: the clipboard's owner did not answer; nothing pasted\n");
      return std::nullopt;  // the reader finishes (or not) on its own
    }
    read->cv.wait_for(lock, std::chrono::milliseconds(20));
    if (!read->done) {
      lock.unlock();
      SDL_PumpEvents();
      lock.lock();
    }
  }
  switch (read->outcome) {
    case ClipboardRead::Outcome::read:
      return std::move(read->text);
    case ClipboardRead::Outcome::owner_silent:
      std::fprintf(stderr, "leapwick: the clipboard's owner did not answer; nothing pasted\n");
      return std::nullopt;
    case ClipboardRead::Outcome::not_opened:
      break;
  }
  std::fprintf(stderr, "leapwick: the clipboard could not be read; nothing pasted\n");
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<WindowsPlatform>(window); }

}  // namespace media
