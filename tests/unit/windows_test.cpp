// The Windows forms of the platform's parts, run under Wine: UTF-8 and UTF-16
// at the door, the clipboard's Unicode text, files in folders named with
// accents and CJK characters, and the game's own folder.
#include <SDL.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "entry_text.h"
#include "media/desktop.h"
#include "media/picture.h"
#include "media/platform.h"
#include "media/png_reader.h"
#include "media/utf8.h"
#include "media/windows/wide.h"
#include "support/fake_platform.h"

namespace {

using testing_support::AssetDir;
using testing_support::write_png;

TEST(Wide, Utf8AndUtf16CarryTheSameCharacters) {
  struct Case {
    const char* utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"C:\\plain\\a.png", L"C:\\plain\\a.png"},
      {"Z:\\home\\player\\Pictures\\my runner \xC3\xA9.png", L"Z:\\home\\player\\Pictures\\my runner \u00E9.png"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", L"\u65E5\u672C\u8A9E"},       // three-byte characters
      {"\xC3\x9F\xC3\xB1\xC5\x93", L"\u00DF\u00F1\u0153"},                    // two-byte characters
      {"\xF0\x9F\x8F\x83 run", std::wstring{wchar_t(0xD83C), wchar_t(0xDFC3)} + L" run"},  // a surrogate pair
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",  // each length's first and last
       std::wstring{wchar_t(0x7F), wchar_t(0x80), wchar_t(0x7FF), wchar_t(0x800), wchar_t(0xFFFF), wchar_t(0xDBFF),
                    wchar_t(0xDFFF)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(media::widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(media::narrow(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Wide, AWindowsNameWithALoneSurrogateComesBackUnchanged) {
  const std::wstring names[] = {
      std::wstring{L'a', wchar_t(0xD800), L'b'},  // high without low
      std::wstring{wchar_t(0xDC00), L'x'},        // low without high
      std::wstring{L'x', wchar_t(0xD83C)},        // high at the end
  };
  for (const std::wstring& n : names) {
    const std::string u = media::narrow(n);
    EXPECT_EQ(media::widen(u), n);
    // Such text is not UTF-8: pasted, the game's own check refuses it.
    EXPECT_FALSE(media::utf8::valid(u));
  }
}

TEST(Wide, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xC3", L"\uFFFD"},                  // cut short at the end
      {"\xC3(", L"\uFFFD("},                // a continuation byte missing
      {"\xC0\xAF", L"\uFFFD\uFFFD"},        // overlong '/'
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(media::widen(c.utf8), c.utf16) << c.utf8;
}

// The text runs to the last NUL within the clipboard's memory: NULs inside it
// stay, for the setup screen to remove as it does on Linux.
TEST(Clipboard, UnicodeTextComesAsUtf8UpToItsTerminator) {
  struct Case {
    std::wstring memory;
    std::size_t units;  // how much of it is the clipboard's
    std::string want;
  };
  const Case cases[] = {
      {std::wstring(L"2.5\0", 4), 4, "2.5"},
      {std::wstring(L"0,5 \u00E9\u65E5\0", 7), 7, "0,5 \xC3\xA9\xE6\x97\xA5"},
      // A NUL inside the text does not end it.
      {std::wstring(L"1\0.5\0", 5), 5, std::string("1\0.5", 4)},
      {std::wstring(L"\0\0\x37\0", 4), 4, std::string("\0\0" "7", 3)},
      // Memory is handed out in larger blocks: what follows the terminator is not text.
      {std::wstring(L"3\0junk", 6), 6, "3"},
      {std::wstring(L"3\0\0\0", 4), 4, std::string("3\0\0", 3)},
      // No terminator within the clipboard's memory: nothing past its end is read.
      {std::wstring(L"425"), 2, "42"},
      {std::wstring(L"\0", 1), 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(media::clipboard_text_utf8(c.memory.data(), c.units), c.want);
  EXPECT_EQ(media::clipboard_text_utf8(nullptr, 0), "");
}

// The real platform's paste, from the system clipboard of this (Wine) session.
TEST(Clipboard, ThePlatformPastesTheUnicodeTextPutThere) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("clipboard", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    const std::unique_ptr<media::Platform> made = media::make_platform(window);
    media::Platform& platform = *made;
    const std::wstring put[] = {L"1.25 \u00E9", L"\u65E5\u672C"};
    const std::string want[] = {"1.25 \xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(OpenClipboard(nullptr));
      EmptyClipboard();
      const std::size_t bytes = (put[i].size() + 1) * sizeof(wchar_t);
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
      std::memcpy(GlobalLock(mem), put[i].c_str(), bytes);
      GlobalUnlock(mem);
      ASSERT_NE(SetClipboardData(CF_UNICODETEXT, mem), nullptr);
      CloseClipboard();
      // On a busy machine Wine can keep a paste waiting longer than the game
      // waits for it: the game then pastes nothing and says why, and the
      // player pastes again a moment later (the earlier reader may still be
      // at work meanwhile, and is waited for).
      std::optional<std::string> got;
      for (int tries = 0; tries < 20 && !got; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        got = platform.clipboard_utf8();
      }
      EXPECT_EQ(got, std::optional<std::string>(want[i]));
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(platform.clipboard_utf8(), std::nullopt);  // no text at all
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The clipboard opens for this thread within a second (and is left as it was).
bool clipboard_opens() {
  for (int i = 0; i < 100; ++i) {
    if (OpenClipboard(nullptr)) {
      CloseClipboard();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A clipboard owner's window: it renders the text it promised, "2.5", when asked.
LRESULT CALLBACK render_when_asked(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_RENDERFORMAT && wp == CF_UNICODETEXT) {
    static const wchar_t text[] = L"2.5";
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    if (mem) {
      std::memcpy(GlobalLock(mem), text, sizeof text);
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    }
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// A program that owns the clipboard with its text only promised (delayed
// rendering) and then answers nothing, as a hung one does: the paste gives up
// within the time it has on Linux, with nothing pasted, and leaves the
// clipboard free meanwhile, so that the player can still copy elsewhere; a
// second paste asks again. Once the owner answers, its text is pasted.
TEST(Clipboard, AnOwnerThatNeverAnswersIsGivenUpOnAndTheClipboardStaysFree) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("clipboard", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  WNDCLASSW owner_class{};
  owner_class.lpfnWndProc = render_when_asked;
  owner_class.hInstance = GetModuleHandleW(nullptr);
  owner_class.lpszClassName = L"leapwick-test-clipboard-owner";
  ASSERT_NE(RegisterClassW(&owner_class), 0);
  {
    const std::unique_ptr<media::Platform> platform = media::make_platform(window);
    std::promise<bool> owning;
    std::atomic<bool> answer{false}, looking{false}, done{false};
    std::thread owner([&] {
      HWND w = CreateWindowExW(0, owner_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               owner_class.hInstance, nullptr);
      const bool owns = w && OpenClipboard(w) && EmptyClipboard() && (SetClipboardData(CF_UNICODETEXT, nullptr), true);
      CloseClipboard();
      owning.set_value(owns);
      while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no message looked at
      MSG m;
      while (!done) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        looking = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (w) DestroyWindow(w);
    });
    ASSERT_TRUE(owning.get_future().get()) << "the test could not take the clipboard";
    // Asked from a thread of the test's, so that a paste that waits on the
    // owner fails here instead of holding the tests.
    const auto paste = [&] {
      auto pasted = std::async(std::launch::async, [&] { return platform->clipboard_utf8(); });
      const auto start = std::chrono::steady_clock::now();
      const bool answered = pasted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      const auto took = std::chrono::steady_clock::now() - start;
      if (!answered) answer = true;  // lets it end
      EXPECT_TRUE(answered) << "the paste waited on an owner that never answers";
      EXPECT_LT(took, std::chrono::seconds(2)) << "the paste waited on the owner";
      return pasted.get();
    };
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(paste(), std::nullopt) << "paste " << i + 1;
      EXPECT_TRUE(clipboard_opens()) << "after paste " << i + 1
                                     << " gave up, the clipboard stayed open while the owner did not answer";
    }
    answer = true;
    // Windows takes a thread that has looked at no messages for 5 s for hung
    // (SMTO_ABORTIFHUNG), and on a busy machine the pastes above can take
    // that long: the owner answers once it looks at its messages again.
    while (!looking) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(paste(), std::optional<std::string>("2.5")) << "the owner's text once it answers";
    done = true;
    owner.join();
  }
  UnregisterClassW(owner_class.lpszClassName, owner_class.hInstance);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A picture in a folder whose name no ANSI code page holds whole.
TEST(Files, APictureInAFolderNamedWithAccentsAndCjkLoads) {
  AssetDir dir;
  const std::string folder = dir.path() + "\\Bilder \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_TRUE(CreateDirectoryW(media::widen(folder).c_str(), nullptr));
  const std::string path = folder + "\\my runner \xC3\xA9.png";
  write_png(path, 30, 20, {10, 200, 30});  // SDL writes by UTF-8 path too

  const media::Picture p = media::load_png(path);
  EXPECT_EQ(p.width(), 30);
  EXPECT_EQ(p.height(), 20);
  const media::Colour c = media::pixel_at(p.surface(), 29, 19);
  EXPECT_EQ(c.r, 10);
  EXPECT_EQ(c.g, 200);
  EXPECT_EQ(c.b, 30);

}

TEST(Files, AFolderIsNoPicture) {
  AssetDir dir;
  const std::string folder = dir.path() + "\\\xC3\xA9.png";
  ASSERT_TRUE(CreateDirectoryW(media::widen(folder).c_str(), nullptr));
  EXPECT_THROW((void)media::load_png(folder), media::LoadError);
}

TEST(GameFolder, IsTheExecutablesWhereverItWasStartedFrom) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string exe_folder = media::executable_folder();
  ASSERT_FALSE(exe_folder.empty());
  EXPECT_EQ(exe_folder.back(), '\\');
  AssetDir elsewhere;  // the working directory is now somewhere else
  media::enter_game_folder();
  std::wstring want = media::widen(exe_folder);
  want.pop_back();  // the working directory has no backslash at the end
  EXPECT_EQ(std::filesystem::current_path().wstring(), want);
  std::filesystem::current_path(before);
}

}  // namespace
