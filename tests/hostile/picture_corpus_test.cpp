// Every kind of file a player might pick, from the corpus that make-corpus
// writes, through the picker (the dialog's answer, the preview, the setup
// screen's Return) and through the runner (its constructor, and make_runner's
// fallback to the pixels kept from the pick).
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/game_fixture.h"
#include "support/process_stats.h"
#include "support/unreadable_file.h"

using media::Colour;
using testing_support::click;
using testing_support::Event;
using testing_support::GameFixture;
using testing_support::key;
using testing_support::UnreadableFile;
using testing_support::typed;

namespace fs = std::filesystem;

namespace {

constexpr Colour kTop{255, 0, 255};     // the good pictures' top half (make-corpus's TOP)
constexpr Colour kBottom{0, 128, 255};  // and bottom half
constexpr Colour kPlaceholder{90, 90, 90};

// The corpus: the one the ctest fixture (or, for the Windows build,
// scripts/test-windows) wrote, or on Linux one made here when this program
// runs on its own.
const std::string& corpus() {
  static const std::string dir = [] {
    std::string d = LEAPWICK_HOSTILE_CORPUS;
    if (fs::exists(d + "/good.png")) return d;
#ifdef _WIN32
    std::fprintf(stderr, "no corpus in %s: scripts/test-windows writes it with tests/hostile/make-corpus\n",
                 d.c_str());
    std::abort();
#else
    char tmpl[] = "/tmp/leapwick-corpus-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    d = std::string(tmpl) + "/corpus";
    const std::string cmd = "/usr/bin/python3 '" LEAPWICK_MAKE_CORPUS "' '" + d + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return d;
#endif
  }();
  return dir;
}

std::string in_corpus(const std::string& name) { return corpus() + "/" + name; }

struct GoodCase {
  const char* name;
  int w, h;         // natural size
  double factor;    // typed on the setup screen
  Colour top, bottom;  // the preview's top-left and bottom-left pixels
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

constexpr Colour kGreyTop{170, 170, 170}, kGreyBottom{127, 127, 127};
constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Names Windows cannot hold (a double quote, a line break) and FIFOs, which
// Windows has not, are left out there.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
bool possible_here(const std::string& name) {
  return !kWindows || (name.find_first_of("\"\n") == std::string::npos && name != "fifo.png");
}
#define SKIP_WHERE_IMPOSSIBLE(name) \
  if (!possible_here(name)) GTEST_SKIP() << "Windows has no file like " << (name)

const GoodCase kGood[] = {
    {"good.png", 40, 60, 1.5, kTop, kBottom},
    {"one-pixel.png", 1, 1, 7, kBottom, kBottom},
    {"strip-tall.png", 1, 20000, 1, kTop, kBottom},
    {"strip-wide.png", 20000, 1, 1, kBottom, kBottom},
    {"rgb16.png", 40, 60, 2, kTop, kBottom},
    {"rgba16.png", 40, 60, 2, kTop, kBottom},
    {"palette.png", 40, 60, 2, kTop, kBottom},
    {"palette-1bit.png", 40, 60, 2, kTop, kBottom},
    {"grey.png", 40, 60, 2, kGreyTop, kGreyBottom},
    {"grey-1bit.png", 40, 60, 2, kWhite, kBlack},
    {"grey16.png", 40, 60, 2, kGreyTop, kGreyBottom},
    {"grey-alpha.png", 40, 60, 2, kGreyTop, kGreyBottom},
    {"interlaced.png", 40, 60, 2, kTop, kBottom},
    {"interlaced16.png", 37, 61, 2, kTop, kBottom},
    {"largest.png", 4096, 4096, 0.05, kBlack, kBlack},
    {"over-16MP.png", 4097, 4096, 0.05, kBlack, kBlack},
    {"gigapixel.png", 30000, 30000, 0.01, kBlack, kBlack},
    {"with space.png", 40, 60, 1, kTop, kBottom},
    {"quote'and\"double.png", 40, 60, 1, kTop, kBottom},
    {"new\nline.png", 40, 60, 1, kTop, kBottom},
    {"n\u00efce \u65e5\u672c.png", 40, 60, 1, kTop, kBottom},
};

const char* const kBad[] = {
    "zero.png",        "x.png",         "truncated.png", "bad-crc.png",        "bad-idat-crc.png",
    "jpeg.png",        "bmp.png",       "bomb.png",      "no-pixels.png",
    "header-only.png", "bad-depth.png", "lying-header.png", "folder.png",      "fifo.png",
    "unreadable.png",  "missing.png",
};

std::string case_name(std::string n) {
  std::string out;
  for (char c : n) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// The setup screen with the corpus file picked through the dialog.
struct PickFixture : GameFixture {
  std::vector<Event> confirm_batch(const std::string& factor) { return confirm(factor); }
  std::optional<double> setup_screen(const std::string& factor) {
    pf.batches.push_back(confirm(factor));
    try {
      return mainMenu(g, win());
    } catch (const CloseRequested&) {
      return std::nullopt;  // the script ran out after the error screen
    }
  }
  Colour preview_at(int x, int y) { return media::pixel_at(g.p_img.surface(), x, y); }
};

class GoodPicture : public PickFixture, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodPicture, PreviewsAndPlaysAtTheTypedFactor) {
  const GoodCase& c = GetParam();
  SKIP_WHERE_IMPOSSIBLE(c.name);
  const std::string path = in_corpus(c.name);
  pf.dialog_answers.push_back(path);
  g.img_dir = get_img_dir(g);
  ASSERT_EQ(g.img_dir, path);
  ASSERT_EQ(g.p_img.width(), 200);
  ASSERT_EQ(g.p_img.height(), 200);
  EXPECT_EQ(preview_at(0, 0), c.top);
  EXPECT_EQ(preview_at(0, 199), c.bottom);
  EXPECT_EQ(g.img_size, (media::Size{c.w, c.h}));

  char factor[32];
  std::snprintf(factor, sizeof factor, "%g", c.factor);
  ASSERT_EQ(setup_screen(factor), c.factor);
  EXPECT_TRUE(pf.sleeps.empty());
  g.size = c.factor;
  make_play_objects(g);
  const media::Size want = *media::scaled_size(c.w, c.h, c.factor);
  EXPECT_EQ(g.p->rect.w, want.w);
  EXPECT_EQ(g.p->rect.h, want.h);
  EXPECT_EQ(g.p->rect.y + g.p->rect.h, 590);  // standing on its row
  run_frame(g);
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoodPicture, ::testing::ValuesIn(kGood),
                         [](const auto& p) { return case_name(p.param.name); });

TEST_P(GoodPicture, RunnerConstructorMakesItStraightFromTheFile) {
  const GoodCase& c = GetParam();
  SKIP_WHERE_IMPOSSIBLE(c.name);
  const player p(in_corpus(c.name), c.factor, 50, 590);
  const media::Size want = *media::scaled_size(c.w, c.h, c.factor);
  EXPECT_EQ(p.rect.w, want.w);
  EXPECT_EQ(p.rect.h, want.h);
  EXPECT_EQ(p.groundY, 590 - want.h);
}

class BadPicture : public PickFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SKIP_WHERE_IMPOSSIBLE(GetParam());
    if (std::string(GetParam()) == "unreadable.png") {
      guard_.emplace(in_corpus("unreadable.png"));
      if (!guard_->works()) GTEST_SKIP() << UnreadableFile::kCannot;
    }
  }
  std::optional<UnreadableFile> guard_;
};

TEST_P(BadPicture, PickerGivesThePlaceholderNoPathAndTheErrorScreen) {
  const std::string path = in_corpus(GetParam());
  // First a good pick, so the bad one must replace its preview.
  pf.dialog_answers = {in_corpus("good.png"), path};
  (void)get_img_dir(g);
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  g.img_dir = get_img_dir(g);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the pick must not hang";

  EXPECT_EQ(g.img_dir, "");
  EXPECT_EQ(g.img_size, media::Size{});
  EXPECT_FALSE(g.img_kept);
  ASSERT_EQ(g.p_img.width(), 200);
  EXPECT_EQ(preview_at(100, 100), kPlaceholder);
  // One line of ours on stderr, naming the file (the PNG decoder may add its own).
  const std::vector<std::string> ours = testing_support::leapwick_lines(err);
  ASSERT_EQ(ours.size(), 1u) << err;
  EXPECT_NE(ours[0].find(path), std::string::npos) << err;

  // A good number still gets the error screen: there is no picture to play.
  EXPECT_EQ(setup_screen("2"), std::nullopt);
  EXPECT_EQ(pf.sleeps, std::vector<int>{3});
}

TEST_P(BadPicture, RunnerConstructorRefusesNamingTheFile) {
  const std::string path = in_corpus(GetParam());
  try {
    const player p(path, 1, 50, 590);
    ADD_FAILURE() << "a runner was made from " << GetParam();
  } catch (const media::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadPicture, ::testing::ValuesIn(kBad),
                         [](const auto& p) { return case_name(p.param); });

// The picked file changes before the runner is made (a B press, a restart of
// the setup screen): the runner is read from the file as it is then, and when
// that gives none, made from the copy kept at the pick.
struct Replacement {
  const char* name;
  const char* with;  // a corpus entry to put in its place, or nullptr to remove it
  const char* cause;  // what the stderr line says when the kept copy stands in; nullptr: the new file's runner
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class PickedFileChanges : public PickFixture, public ::testing::WithParamInterface<Replacement> {};

// Put an entry of the same kind as the corpus's `name` at `to`.
void place_like(const std::string& name, const std::string& to) {
  const std::string from = in_corpus(name);
  if (fs::is_directory(from)) {
    fs::create_directory(to);
    return;
  }
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(lstat(from.c_str(), &st), 0) << from;
  if (S_ISFIFO(st.st_mode)) {
    ASSERT_EQ(mkfifo(to.c_str(), 0644), 0);
    return;
  }
#endif
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary) << in.rdbuf();
}

TEST_P(PickedFileChanges, RunnerIsTheNewPictureOrThePickedPixels) {
  const Replacement& r = GetParam();
  if (r.with) SKIP_WHERE_IMPOSSIBLE(r.with);
  {
    std::ifstream in(in_corpus("good.png"), std::ios::binary);
    std::ofstream("runner.png", std::ios::binary) << in.rdbuf();
  }
  pick("runner.png");
  ASSERT_EQ(g.img_dir, "runner.png");
  fs::remove("runner.png");
  std::optional<UnreadableFile> guard;
  if (r.with) {
    place_like(r.with, "runner.png");
    if (std::string(r.with) == "unreadable.png") {
      guard.emplace("runner.png");
      if (!guard->works()) GTEST_SKIP() << UnreadableFile::kCannot;
    }
  }
  ::testing::internal::CaptureStderr();
  make_runner(g, 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.p->rect.w, 80);
  EXPECT_EQ(g.p->rect.h, 120);
  if (!r.cause) {
    // Another good picture: its own runner, nothing said.
    EXPECT_EQ(media::pixel_at(g.p->img.surface(), 0, 0), kGreyTop);
    EXPECT_EQ(media::pixel_at(g.p->img.surface(), 79, 119), kGreyBottom);
    EXPECT_TRUE(testing_support::leapwick_lines(err).empty()) << err;
    return;
  }
  EXPECT_EQ(media::pixel_at(g.p->img.surface(), 0, 0), kTop);
  EXPECT_EQ(media::pixel_at(g.p->img.surface(), 79, 119), kBottom);
  const std::vector<std::string> ours = testing_support::leapwick_lines(err);
  ASSERT_EQ(ours.size(), 1u) << err;
  EXPECT_NE(ours[0].find("runner.png"), std::string::npos) << err;
  EXPECT_NE(ours[0].find(r.cause), std::string::npos) << err;
  EXPECT_NE(ours[0].find("as it was picked"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, PickedFileChanges,
    ::testing::Values(Replacement{"removed", nullptr, "has gone"},
                      Replacement{"emptied", "zero.png", "not a PNG picture any more"},
                      Replacement{"text", "x.png", "not a PNG picture any more"},
                      Replacement{"truncated", "truncated.png", "not a PNG picture any more"},
                      Replacement{"bomb", "bomb.png", "too big"},
                      Replacement{"a directory", "folder.png", "cannot be read"},
                      Replacement{"a FIFO", "fifo.png", "cannot be read"},
                      Replacement{"unreadable", "unreadable.png", "cannot be read"},
                      // A good picture of the same size: the runner is the new one.
                      Replacement{"another picture", "grey.png", nullptr},
                      // Good pictures, but too large at the factor chosen for the old one.
                      Replacement{"largest", "largest.png", "too big at this factor"},
                      Replacement{"a long strip", "strip-wide.png", "too big at this factor"}),
    [](const auto& p) { return case_name(p.param.name); });

}  // namespace

namespace {

// Files that open but are no pictures (a folder, a FIFO) and one that does not
// open (no read permission; on Windows, held by another handle), named like pictures, tried again and again as a
// drop or a pick (take_picture) and as the file of a runner: every failure
// gives back what it took, so the count of open descriptors and of pictures
// stays as it was.
TEST_F(PickFixture, FailedOpensLeaveNothingBehind) {
  for (const char* name : {"folder.png", "fifo.png", "unreadable.png"}) {
    if (!possible_here(name)) continue;
    SCOPED_TRACE(name);
    const std::string path = in_corpus(name);
    std::optional<UnreadableFile> guard;
    if (std::string(name) == "unreadable.png") {
      guard.emplace(path);
      if (!guard->works()) {
        std::cout << "[  SKIPPED ] the row " << name << ": " << UnreadableFile::kCannot << "\n";
        continue;
      }
    }
    pf.dialog_answers.push_back(in_corpus("good.png"));
    g.img_dir = get_img_dir(g);  // a good pick first, whose kept copy stands in for the runners
    make_runner(g, 2);
    ::testing::internal::CaptureStderr();
    const long fds = testing_support::open_handles();
    const long pictures = media::live_pictures();
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(take_picture(g, path));
    EXPECT_EQ(testing_support::open_handles(), fds) << "after 50 picks";
    EXPECT_EQ(media::live_pictures(), pictures) << "after 50 picks";
    g.img_dir = path;
    for (int i = 0; i < 50; ++i) make_runner(g, 2);
    EXPECT_EQ(testing_support::open_handles(), fds) << "after 50 runners";
    EXPECT_EQ(media::live_pictures(), pictures) << "after 50 runners";
    (void)::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
