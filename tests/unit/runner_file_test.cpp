// Each runner is read from the picked file as it is when the runner is made
// (after B and Return): a file saved again, replaced or only touched gives its
// own picture. Only when the file can give no runner does the copy kept at the
// pick stand in, and one line on stderr names the cause.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/game_fixture.h"
#include "support/noisy_png.h"
#include "support/unreadable_file.h"

using testing_support::GameFixture;
using testing_support::UnreadableFile;
using testing_support::NoisyPng;
using testing_support::PngKind;

namespace fs = std::filesystem;

namespace {

// Larger than the kept copy (1 MP), so a runner made from that copy is not
// the runner made from the file.
const NoisyPng kPicked{1600, 1200, PngKind::rgb8, false, 1};
const NoisyPng kOther{800, 500, PngKind::rgba8, false, 2};

enum class Change { touched, replaced, removed, folder_removed, folder_made_a_file, text, truncated, too_big, unreadable };

struct ChangeCase {
  const char* name;
  Change change;
  double factor;
  const char* cause;  // what the stderr line says; nullptr: the runner comes from the file, silently
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

bool same_pixels(const media::Picture& a, const media::Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (media::pixel_at(a.surface(), x, y) != media::pixel_at(b.surface(), x, y)) return false;
  return true;
}

// Written beside it and renamed over it, as editors save.
void save_over(const std::string& path, const std::function<void(const std::string&)>& write) {
  write(path + ".saving");
  fs::rename(path + ".saving", path);
}

class RunnerFile : public GameFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RunnerFile, IsReadAsItIsNowAndTheKeptCopyStandsInOnlyWhenItGivesNone) {
  const ChangeCase& c = GetParam();
  // In a folder of its own, which may go too.
  const std::string folder = dir.path() + "/album";
  fs::create_directory(folder);
  const std::string path = folder + "/photo.png";
  testing_support::write_noisy_png(path, kPicked);
  testing_support::write_noisy_png(dir.path() + "/other.png", kOther);
  pick(path);
  ASSERT_EQ(g.img_dir, path);
  make_runner(g, c.factor);
  const media::Picture before = g.p->img.clone();

  std::optional<UnreadableFile> unreadable;
  switch (c.change) {
    case Change::touched:
      fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(100));
      break;
    case Change::replaced:
      save_over(path, [](const std::string& p) { testing_support::write_noisy_png(p, kOther); });
      break;
    case Change::removed:
      fs::remove(path);
      break;
    case Change::folder_removed:
      fs::remove_all(folder);
      break;
    case Change::folder_made_a_file:  // the path now goes through a file
      fs::remove_all(folder);
      std::ofstream(folder) << "album\n";
      break;
    case Change::text:
      save_over(path, [](const std::string& p) { std::ofstream(p) << "1.5\n"; });
      break;
    case Change::truncated:
      fs::resize_file(path, fs::file_size(path) / 2);
      break;
    case Change::too_big:
      // 3000 x 3000 at factor 2 is more than a runner may be; the picked 1600 x 1200 is not.
      save_over(path, [](const std::string& p) { testing_support::write_png(p, 3000, 3000, {0, 0, 255}); });
      break;
    case Change::unreadable:
      unreadable.emplace(path);
      if (!unreadable->works()) GTEST_SKIP() << UnreadableFile::kCannot;
      break;
  }

  ::testing::internal::CaptureStderr();
  make_runner(g, c.factor);
  const std::vector<std::string> lines = testing_support::leapwick_lines(::testing::internal::GetCapturedStderr());
  unreadable.reset();

  const media::Size picked_size = *media::scaled_size(kPicked.w, kPicked.h, c.factor);
  if (!c.cause) {
    EXPECT_TRUE(lines.empty()) << lines.front();
    if (c.change == Change::touched) {
      EXPECT_TRUE(same_pixels(g.p->img, before)) << "a touched file gave another runner";
    } else {
      EXPECT_TRUE(same_pixels(g.p->img, media::scaled_image(dir.path() + "/other.png", c.factor)))
          << "the runner is not the new picture's";
    }
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
  EXPECT_TRUE(same_pixels(g.p->img, media::resized(g.img_kept, picked_size.w, picked_size.h)))
      << "the runner is not the kept copy's";
}

INSTANTIATE_TEST_SUITE_P(
    Picked, RunnerFile,
    ::testing::Values(ChangeCase{"touched", Change::touched, 0.1, nullptr},
                      ChangeCase{"replaced_by_another_picture", Change::replaced, 0.1, nullptr},
                      ChangeCase{"removed", Change::removed, 0.1, "has gone"},
                      ChangeCase{"its_folder_removed", Change::folder_removed, 0.1, "has gone"},
                      ChangeCase{"its_folder_made_a_file", Change::folder_made_a_file, 0.1, "has gone"},
                      ChangeCase{"replaced_by_text", Change::text, 0.1, "not a PNG picture any more"},
                      ChangeCase{"truncated", Change::truncated, 0.1, "not a PNG picture any more"},
                      ChangeCase{"too_big_at_this_factor", Change::too_big, 2, "too big at this factor"},
                      ChangeCase{"unreadable", Change::unreadable, 0.1, "cannot be read"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Every picture of up to 1024 x 1024 pixels, or a strip of the same area, is
// kept whole at the pick: when its file has gone, each runner is the very one
// the file gave, at any factor. A bigger picture keeps a copy of about as many
// pixels (the runner then looks like the picture, close to but not the same
// as the file's).
struct KeptCase {
  const char* name;
  NoisyPng png;
  std::vector<double> factors;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptCopy : public GameFixture, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptCopy, HoldsEveryPictureUpToAMegapixelWhole) {
  const KeptCase& c = GetParam();
  const std::string path = dir.path() + "/photo.png";
  testing_support::write_noisy_png(path, c.png);
  pick(path);
  ASSERT_EQ(g.img_dir, path);
  EXPECT_EQ(g.img_kept.width(), c.png.w);
  EXPECT_EQ(g.img_kept.height(), c.png.h);
  std::vector<media::Picture> from_file;
  for (const double factor : c.factors) {
    make_runner(g, factor);
    from_file.push_back(g.p->img.clone());
  }
  fs::remove(path);
  ::testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < c.factors.size(); ++i) {
    SCOPED_TRACE(c.factors[i]);
    make_runner(g, c.factors[i]);
    EXPECT_TRUE(same_pixels(g.p->img, from_file[i])) << "the kept copy's runner is not the file's";
  }
  const std::vector<std::string> lines = testing_support::leapwick_lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(lines.size(), c.factors.size()) << "each runner from the kept copy says why";
}

INSTANTIATE_TEST_SUITE_P(
    Picked, KeptCopy,
    ::testing::Values(KeptCase{"square_1024", {1024, 1024, PngKind::rgba8, false, 3}, {0.1, 0.37, 1}},
                      KeptCase{"strip_4096x256", {4096, 256, PngKind::rgb8, false, 4}, {0.05, 0.2}},
                      KeptCase{"strip_128x8192", {128, 8192, PngKind::rgb8, false, 5}, {0.07}}),
    [](const auto& p) { return std::string(p.param.name); });

class KeptCopyOfABiggerPicture : public GameFixture {};

TEST_F(KeptCopyOfABiggerPicture, IsAboutAMegapixelInItsShape) {
  const std::string path = dir.path() + "/photo.png";
  testing_support::write_noisy_png(path, kPicked);  // 1600 x 1200
  pick(path);
  ASSERT_EQ(g.img_dir, path);
  const long long kept = static_cast<long long>(g.img_kept.width()) * g.img_kept.height();
  EXPECT_LE(kept, 1024LL * 1024LL);
  EXPECT_GE(kept, 1024LL * 1024LL * 99 / 100) << g.img_kept.width() << " x " << g.img_kept.height();
  // The picture's shape, to a pixel.
  EXPECT_NEAR(static_cast<double>(g.img_kept.width()) / g.img_kept.height(), 1600.0 / 1200.0, 2.0 / 886);
}

}  // namespace
