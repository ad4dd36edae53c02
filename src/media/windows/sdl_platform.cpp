// The Windows forms of the platform's machine-facing parts: the file dialog is
// the system's own IFileOpenDialog, owned by the game window; the clipboard is
// read directly as CF_UNICODETEXT. No helper program is needed.
#include <SDL_syswm.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "media/sdl_platform.h"
#include "media/windows/wide.h"

namespace media {
namespace {

// More than any number anyone would paste.
constexpr std::size_t kMaxClipboardBytes = 16 * 1024 * 1024;
// The dialog says it was cancelled with this (HRESULT_FROM_WIN32(ERROR_CANCELLED)).
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

HWND native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
  return info.info.win.window;
}

// While the dialog runs its own message loop, Windows asks the game window to
// paint itself when it is uncovered; SDL only reports that as an event, which
// nobody takes until the dialog is closed. This shows the screen last drawn
// at once, from inside that loop.
int show_again_when_exposed(void* window, SDL_Event* e) {
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_EXPOSED)
    SDL_UpdateWindowSurface(static_cast<SDL_Window*>(window));
  return 1;
}

// While it lives, the window being uncovered is shown again at once.
struct RedrawOnExpose {
  explicit RedrawOnExpose(SDL_Window* window) : window_(window) { SDL_AddEventWatch(show_again_when_exposed, window_); }
  ~RedrawOnExpose() { SDL_DelEventWatch(show_again_when_exposed, window_); }
  RedrawOnExpose(const RedrawOnExpose&) = delete;
  RedrawOnExpose& operator=(const RedrawOnExpose&) = delete;
  SDL_Window* window_;
};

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
    RedrawOnExpose watch(window_);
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

std::optional<std::string> WindowsPlatform::clipboard_utf8() {
  OpenClipboardScope clipboard(native_window(window_));
  if (!clipboard.open) {
    std::fprintf(stderr, "leapwick: the clipboard could not be read; nothing pasted\n");
    return std::nullopt;
  }
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  const std::size_t bytes = GlobalSize(data);
  // Each UTF-16 unit makes at most three bytes of UTF-8.
  if (bytes / sizeof(wchar_t) * 3 > kMaxClipboardBytes) return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text) return std::nullopt;
  std::string out = clipboard_text_utf8(text, bytes / sizeof(wchar_t));
  GlobalUnlock(data);
  return out;
}

}  // namespace

std::unique_ptr<Platform> make_platform(SDL_Window* window) { return std::make_unique<WindowsPlatform>(window); }

}  // namespace media
