// The pictures people actually have: photos of tens of megapixels, panoramas
// and strips, interlaced, 16-bit, palette and grey with alpha. Each is made
// here (photo-like noise, written a row at a time), picked through the dialog,
// previewed and played at a sensible factor; the preview and the runner must
// be what the game's filter makes of the whole picture, and the pick must not
// hold the whole picture in memory.
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/resample.h"
#include "support/game_fixture.h"
#include "support/noisy_png.h"
#include "support/process_stats.h"

using testing_support::GameFixture;
using testing_support::NoisyPng;
using testing_support::PngKind;

namespace fs = std::filesystem;

namespace {

struct BigCase {
  const char* name;
  NoisyPng png;
  const char* factor;  // typed on the setup screen
  int tolerance;       // per sample, against the whole-picture filter
};

void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }

const BigCase kBig[] = {
    {"photo_24MP", {6000, 4000, PngKind::rgb8, false, 11}, "0.05", 0},
    {"photo_96MP", {12000, 8000, PngKind::rgb8, false, 12}, "0.02", 0},
    {"panorama_30000x1000", {30000, 1000, PngKind::rgb8, false, 13}, "0.02", 0},
    {"strip_1x30000", {1, 30000, PngKind::rgb8, false, 14}, "1", 0},
    // An interlaced picture above 4 MP goes pass by pass straight into the
    // outputs, its sums in another order: within one step.
    {"interlaced_12MP", {4000, 3000, PngKind::rgba8, true, 15}, "0.1", 1},
    {"rgba16_12MP", {4000, 3000, PngKind::rgba16, false, 17}, "0.1", 0},
    {"palette_12MP", {4000, 3000, PngKind::palette, false, 18}, "0.1", 0},
    {"grey_alpha_12MP", {4000, 3000, PngKind::grey_alpha, false, 19}, "0.1", 0},
};

// A directory of our own for the big files, removed at the end.
struct TempDir {
  std::string path = testing_support::make_temp_dir();
  ~TempDir() { fs::remove_all(path); }
};

// What the game's filter makes of the whole picture at each size, fed the rows
// as the writer meant them (the filter itself is checked against the
// whole-picture filter in the unit tests).
std::vector<media::Picture> expected(const NoisyPng& png, const std::vector<media::Size>& sizes) {
  std::vector<media::RowReducer> rs;
  for (media::Size s : sizes) rs.emplace_back(png.w, png.h, s.w, s.h);
  std::vector<std::uint32_t> row;
  for (int y = 0; y < png.h; ++y) {
    testing_support::noisy_row(png, y, row);
    for (media::RowReducer& r : rs) r.push(row.data());
  }
  std::vector<media::Picture> out;
  for (media::RowReducer& r : rs) out.push_back(r.take());
  return out;
}

// The largest difference of one sample between a and b (256 when their sizes differ).
int worst_difference(const media::Picture& a, const media::Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(a.surface()->pixels) +
                                                            static_cast<std::ptrdiff_t>(y) * a.surface()->pitch);
    const auto* pb = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(b.surface()->pixels) +
                                                            static_cast<std::ptrdiff_t>(y) * b.surface()->pitch);
    for (int x = 0; x < a.width(); ++x)
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((pa[x] >> shift) & 0xff) - static_cast<int>((pb[x] >> shift) & 0xff)));
  }
  return worst;
}

class BigPicture : public GameFixture, public ::testing::WithParamInterface<BigCase> {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file_for(const BigCase& c) {
    const std::string path = dir_->path + "/" + c.name + ".png";
    if (!fs::exists(path)) testing_support::write_noisy_png(path, c.png);
    return path;
  }
  static TempDir* dir_;
};
TempDir* BigPicture::dir_ = nullptr;

TEST_P(BigPicture, PreviewsAndPlaysWithTheWholePicturesPixels) {
  const BigCase& c = GetParam();
  const std::string path = file_for(c);
  pf.dialog_answers.push_back(path);
  g.img_dir = get_img_dir(g);
  ASSERT_EQ(g.img_dir, path);
  EXPECT_EQ(g.img_size, (media::Size{c.png.w, c.png.h}));

  pf.batches.push_back(confirm(c.factor));
  g.size = mainMenu(g, win());
  EXPECT_TRUE(pf.sleeps.empty()) << "the factor was refused";
  make_play_objects(g);
  const media::Size want = *media::scaled_size(c.png.w, c.png.h, g.size);
  EXPECT_EQ(g.p->rect.w, want.w);
  EXPECT_EQ(g.p->rect.h, want.h);
  EXPECT_EQ(g.p->rect.y + g.p->rect.h, 590);
  run_frame(g);
  const std::vector<media::Picture> want_pictures = expected(c.png, {{200, 200}, want});
  EXPECT_LE(worst_difference(g.p_img, want_pictures[0]), c.tolerance) << "the preview";
  EXPECT_LE(worst_difference(g.p->img, want_pictures[1]), c.tolerance) << "the runner";
}

INSTANTIATE_TEST_SUITE_P(Made, BigPicture, ::testing::ValuesIn(kBig), [](const auto& p) { return std::string(p.param.name); });

using testing_support::bytes_read;

// A 24 MP interlaced photo costs what the plain one does: the pick reads the
// file once for the preview and the kept copy, each runner once more, at a
// small and at a large factor, and every output is the plain picture's within
// one step.
TEST_F(BigPicture, InterlacedPhotoIsReadOncePerPickAndOncePerRunner) {
  const BigCase c{"interlaced_24MP", {6000, 4000, PngKind::rgba8, true, 16}, "", 1};
  const std::string path = file_for(c);
  const auto file_bytes = static_cast<long long>(fs::file_size(path));
  // One read: the file, and at most one buffer (64 KB) more where it ends.
  auto once = [&](long long read) {
    return ::testing::AssertionResult(read >= file_bytes && read <= file_bytes + (64 << 10))
           << read << " bytes read for a file of " << file_bytes;
  };

  long long before = bytes_read();
  if (before <= 0) GTEST_SKIP() << "the system gives no count of the bytes this process read";
  ASSERT_TRUE(take_picture(g, path));  // the pick's work once the dialog has answered
  g.img_dir = path;
  EXPECT_TRUE(once(bytes_read() - before)) << "the pick";
  const media::Size kept{g.img_kept.width(), g.img_kept.height()};
  std::vector<media::Picture> want = expected(c.png, {{200, 200}, kept});
  EXPECT_LE(worst_difference(g.p_img, want[0]), c.tolerance) << "the preview";
  EXPECT_LE(worst_difference(g.img_kept, want[1]), c.tolerance) << "the kept copy";

  for (const double factor : {0.03, 0.5}) {
    SCOPED_TRACE(factor);
    before = bytes_read();
    make_runner(g, factor);
    EXPECT_TRUE(once(bytes_read() - before)) << "the runner";
    const media::Size size = *media::scaled_size(c.png.w, c.png.h, factor);
    EXPECT_LE(worst_difference(g.p->img, expected(c.png, {size})[0]), c.tolerance);
  }
}

// The pick of a 96 MP photo (384 MB as pixels, about 200 MB as a file): how
// far the resident memory of the process that picks it grows (MB).
long pick_growth_mb_here(const std::string& path) {
  const long before = testing_support::peak_resident_kib();
  (void)media::decode_png(path, [](media::Size n) {
    return std::vector<media::Size>{{200, 200}, media::bounded_size(n, kKeptPixels)};
  });
  return (testing_support::peak_resident_kib() - before) / 1024;
}

// In a child process of its own, whose peak starts low.
#ifdef _WIN32
// This test program started again for the one test below, which measures the
// pick named by LEAPWICK_PICK_GROWTH and writes the figure to the file named by
// LEAPWICK_PICK_GROWTH_OUT.
TEST(PickGrowth, InThisProcess) {
  const char* path = std::getenv("LEAPWICK_PICK_GROWTH");
  const char* out = std::getenv("LEAPWICK_PICK_GROWTH_OUT");
  if (!path || !out) GTEST_SKIP() << "run by PickOfA96MegapixelPhotoStaysInBoundedMemory";
  std::ofstream(out) << pick_growth_mb_here(path);
}

[[maybe_unused]] long pick_growth_mb(const std::string& path) {
  const std::string out = path + ".growth";
  wchar_t exe[32768];
  if (GetModuleFileNameW(nullptr, exe, 32768) == 0) return -1;
  _putenv_s("LEAPWICK_PICK_GROWTH", path.c_str());
  _putenv_s("LEAPWICK_PICK_GROWTH_OUT", out.c_str());
  const intptr_t status =
      _wspawnl(_P_WAIT, exe, L"hostile_tests", L"--gtest_filter=PickGrowth.InThisProcess", nullptr);
  _putenv_s("LEAPWICK_PICK_GROWTH", "");
  _putenv_s("LEAPWICK_PICK_GROWTH_OUT", "");
  long grew = -1;
  if (status == 0) std::ifstream(out) >> grew;
  fs::remove(out);
  return grew;
}
#else
[[maybe_unused]] long pick_growth_mb(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const long grew = pick_growth_mb_here(path);
    if (write(fds[1], &grew, sizeof grew) != sizeof grew) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  long grew = -1;
  if (read(fds[0], &grew, sizeof grew) != sizeof grew) grew = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return grew;
}
#endif

TEST_F(BigPicture, PickOfA96MegapixelPhotoStaysInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitiser's own memory hides the game's";
#else
  const long grew = pick_growth_mb(file_for(kBig[1]));
  ASSERT_GE(grew, 0);
  // Outputs and working set: about 5 MB for the kept copy, a few rows, libpng's buffers.
  EXPECT_LT(grew, 40);
#endif
}

// The file picked goes away: the runner is made from the copy kept at the pick,
// at the natural size times the factor, looking like the picture.
TEST_F(BigPicture, RunnerOfAGoneFileComesFromTheKeptCopy) {
  const BigCase& c = kBig[0];
  const std::string path = dir_->path + "/gone.png";
  fs::copy_file(file_for(c), path, fs::copy_options::overwrite_existing);
  pf.dialog_answers.push_back(path);
  g.img_dir = get_img_dir(g);
  ASSERT_EQ(g.img_dir, path);
  EXPECT_LE(static_cast<long long>(g.img_kept.width()) * g.img_kept.height(), kKeptPixels);
  fs::remove(path);
  ::testing::internal::CaptureStderr();
  make_runner(g, 0.05);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("as it was picked"), std::string::npos) << err;
  ASSERT_EQ(g.p->rect.w, 300);
  ASSERT_EQ(g.p->rect.h, 200);
  // The kept copy is the whole picture filtered to its size, and the runner that
  // copy filtered again: close to, not the same as, the runner from the file.
  const media::Size kept{g.img_kept.width(), g.img_kept.height()};
  EXPECT_EQ(worst_difference(g.img_kept, expected(c.png, {kept})[0]), 0);
  EXPECT_EQ(worst_difference(g.p->img, media::resized(g.img_kept, 300, 200)), 0);
}

}  // namespace
