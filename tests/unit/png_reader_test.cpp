// The row-by-row PNG reader and the streaming filter: the same pixels as a
// whole-picture decode resampled in one go, every kind of PNG, and forged
// headers refused before anything large is read or allocated.
#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "media/png_reader.h"
#include "media/resample.h"
#include "support/fake_platform.h"
#include "support/noisy_png.h"

using media::Picture;
using media::Size;
using testing_support::AssetDir;
using testing_support::NoisyPng;
using testing_support::PngKind;

namespace {

using Pixels = std::vector<std::uint32_t>;

// The game's filter as it was first written: the whole picture in, a vertical
// pass into premultiplied floats for every output row, then a horizontal pass.
Pixels whole_picture_filter(const Pixels& src, int sw, int sh, int w, int h) {
  if (sw == w && sh == h) return src;
  const std::vector<media::Taps> vt = media::axis_taps(sh, h), ht = media::axis_taps(sw, w);
  std::vector<float> mid(static_cast<std::size_t>(sw) * h * 4);
  for (int y = 0; y < h; ++y) {
    float* m = &mid[static_cast<std::size_t>(y) * sw * 4];
    const media::Taps& t = vt[static_cast<std::size_t>(y)];
    for (std::size_t k = 0; k < t.w.size(); ++k) {
      const std::uint32_t* r = &src[static_cast<std::size_t>(t.first + static_cast<int>(k)) * sw];
      const float wk = t.w[k];
      for (int x = 0; x < sw; ++x) {
        const std::uint32_t p = r[x];
        const float a = static_cast<float>(p >> 24);
        const float pa = a / 255.0f * wk;
        m[x * 4 + 0] += a * wk;
        m[x * 4 + 1] += static_cast<float>((p >> 16) & 0xff) * pa;
        m[x * 4 + 2] += static_cast<float>((p >> 8) & 0xff) * pa;
        m[x * 4 + 3] += static_cast<float>(p & 0xff) * pa;
      }
    }
  }
  auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  Pixels out(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const float* m = &mid[static_cast<std::size_t>(y) * sw * 4];
    for (int x = 0; x < w; ++x) {
      const media::Taps& t = ht[static_cast<std::size_t>(x)];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.w.size(); ++k)
        for (int c = 0; c < 4; ++c) acc[c] += m[(static_cast<std::size_t>(t.first) + k) * 4 + c] * t.w[k];
      const std::uint32_t a = to8(acc[0]);
      const float un = 255.0f / acc[0];
      out[static_cast<std::size_t>(y) * w + x] =
          a == 0 ? 0 : (a << 24) | (to8(acc[1] * un) << 16) | (to8(acc[2] * un) << 8) | to8(acc[3] * un);
    }
  }
  return out;
}

Pixels pixels_of(const Picture& p) {
  Pixels out(static_cast<std::size_t>(p.width()) * p.height());
  for (int y = 0; y < p.height(); ++y)
    std::memcpy(&out[static_cast<std::size_t>(y) * p.width()],
                static_cast<const Uint8*>(p.surface()->pixels) + static_cast<std::ptrdiff_t>(y) * p.surface()->pitch,
                static_cast<std::size_t>(p.width()) * 4);
  return out;
}

// The first differing pixel, for a readable failure.
::testing::AssertionResult same_pixels(const Pixels& got, const Pixels& want, int w) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "at (" << i % w << ", " << i / w << ") got " << std::hex << got[i]
                                           << ", want " << want[i];
  return ::testing::AssertionSuccess();
}

struct FilterCase {
  int sw, sh, w, h;
};

TEST(RowReducer, GivesThePixelsOfTheWholePictureFilter) {
  const FilterCase cases[] = {
      {37, 53, 10, 7},   {5, 4, 23, 19},   {3, 40, 30, 7},     {40, 3, 7, 30},   {9, 9, 9, 9},
      {12, 20, 12, 7},   {20, 12, 7, 12},  {1, 1, 5, 5},       {7, 1, 200, 200}, {1, 300, 200, 200},
      {101, 99, 200, 200}, {640, 480, 200, 200}, {200, 200, 199, 201}, {3, 3, 2, 2},
  };
  std::mt19937 rng(7);
  for (const FilterCase& c : cases) {
    Pixels src(static_cast<std::size_t>(c.sw) * c.sh);
    for (std::uint32_t& p : src) {
      p = static_cast<std::uint32_t>(rng());
      const std::uint32_t a = p >> 24;  // plenty of fully clear and fully opaque pixels too
      if (a < 40) p &= 0x00ffffff;
      if (a > 215) p |= 0xff000000;
    }
    media::RowReducer r(c.sw, c.sh, c.w, c.h);
    for (int y = 0; y < c.sh; ++y) r.push(&src[static_cast<std::size_t>(y) * c.sw]);
    const Picture out = r.take();
    ASSERT_EQ(out.width(), c.w);
    ASSERT_EQ(out.height(), c.h);
    EXPECT_TRUE(same_pixels(pixels_of(out), whole_picture_filter(src, c.sw, c.sh, c.w, c.h), c.w))
        << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
  }
}

// The decode the game used to make: SDL_image's, the whole picture at once.
Picture whole_decode(const std::string& path) {
  media::SurfacePtr raw = media::adopt_surface(IMG_Load(path.c_str()));
  if (!raw) throw std::runtime_error(IMG_GetError());
  media::SurfacePtr argb = media::adopt_surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  return Picture(std::move(argb));
}

struct KindCase {
  const char* name;
  PngKind kind;
};

const KindCase kKinds[] = {
    {"rgb8", PngKind::rgb8},       {"rgba8", PngKind::rgba8},           {"rgba16", PngKind::rgba16},
    {"rgb16", PngKind::rgb16},     {"palette", PngKind::palette},       {"grey_alpha", PngKind::grey_alpha},
    {"grey_trns", PngKind::grey_trns}, {"grey2", PngKind::grey2},
};

TEST(PngReader, EveryKindDecodesToTheWholePicturesPixelsAtEverySize) {
  AssetDir dir;
  for (const KindCase& k : kKinds) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (interlaced ? " interlaced" : ""));
      const NoisyPng made{301, 203, k.kind, interlaced, 3};
      testing_support::write_noisy_png("p.png", made);
      // The whole picture, row by row as the writer meant it.
      Pixels whole, row;
      for (int y = 0; y < made.h; ++y) {
        testing_support::noisy_row(made, y, row);
        whole.insert(whole.end(), row.begin(), row.end());
      }
      const Pixels natural = pixels_of(media::load_png("p.png"));
      ASSERT_TRUE(same_pixels(natural, whole, made.w));
      // The decoder the game used before (SDL_image) agrees, but for a grey
      // picture with a transparent grey level, whose colours it got wrong.
      if (k.kind != PngKind::grey_trns) {
        EXPECT_TRUE(same_pixels(pixels_of(whole_decode("p.png")), whole, made.w));
      }
      // The preview, shrunk, grown, and all at once from one decode.
      const std::vector<Size> sizes{{200, 200}, {150, 101}, {903, 609}, {301, 203}, {1, 1}, {40, 500}};
      const media::DecodedPng d = media::decode_png("p.png", [&](Size n) {
        EXPECT_EQ(n, (Size{301, 203}));
        return sizes;
      });
      ASSERT_EQ(d.pictures.size(), sizes.size());
      for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(same_pixels(pixels_of(d.pictures[i]),
                                whole_picture_filter(whole, made.w, made.h, sizes[i].w, sizes[i].h), sizes[i].w))
            << sizes[i].w << "x" << sizes[i].h;
    }
  }
}

// The largest difference of one sample (alpha, red, green or blue) between two
// pictures of the same size, and where it first is, for a readable failure. A
// pixel fully clear in either shows no colour: only its alpha counts.
struct Worst {
  int diff = 0, x = -1, y = -1;
  std::uint32_t got = 0, want = 0;
};
Worst worst_sample(const Pixels& got, const Pixels& want, int w) {
  Worst worst;
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
    for (int shift = (got[i] >> 24) && (want[i] >> 24) ? 0 : 24; shift < 32; shift += 8) {
      const int d = std::abs(static_cast<int>((got[i] >> shift) & 0xff) - static_cast<int>((want[i] >> shift) & 0xff));
      if (d > worst.diff)
        worst = Worst{d, static_cast<int>(i % static_cast<std::size_t>(w)), static_cast<int>(i / static_cast<std::size_t>(w)),
                      got[i], want[i]};
    }
  return worst;
}

// Above 4 MP an interlaced picture is summed pass by pass rather than laid out
// whole, and comes within one step of the same picture saved plainly. Grown,
// the top rows draw only on row 0, which the last pass (the odd rows) never
// feeds: they are made from what the earlier passes stored, once the file ends.
TEST(PngReader, BigInterlacedPictureGrownIsWithinOneStepOfThePlainOne) {
  AssetDir dir;
  const int w = 2100, h = 2000;
  ASSERT_GT(static_cast<std::size_t>(w) * h * 4, media::kInterlacedWholeBytes) << "the picture must be summed pass by pass";
  testing_support::write_noisy_png("plain.png", NoisyPng{w, h, PngKind::rgba8, false, 21});
  testing_support::write_noisy_png("interlaced.png", NoisyPng{w, h, PngKind::rgba8, true, 21});
  // The runner at 1.5, and beside it, from the same read, a picture shrunk.
  const std::vector<Size> sizes{*media::scaled_size(w, h, 1.5), {300, 200}};
  const auto sizes_for = [&](Size) { return sizes; };
  const media::DecodedPng plain = media::decode_png("plain.png", sizes_for);
  const media::DecodedPng interlaced = media::decode_png("interlaced.png", sizes_for);
  ASSERT_EQ(interlaced.pictures.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Picture& got = interlaced.pictures[i];
    ASSERT_EQ(got.width(), sizes[i].w);
    ASSERT_EQ(got.height(), sizes[i].h);
    const Worst worst = worst_sample(pixels_of(got), pixels_of(plain.pictures[i]), sizes[i].w);
    EXPECT_LE(worst.diff, 1) << sizes[i].w << "x" << sizes[i].h << ": at (" << worst.x << ", " << worst.y << ") got "
                             << std::hex << worst.got << ", the plain picture " << worst.want;
  }
}

TEST(PngReader, ScaledImageMakesTheRunnerOfTheWholePicture) {
  AssetDir dir;
  testing_support::write_noisy_png("r.png", NoisyPng{97, 131, PngKind::rgba8, false, 5});
  const Picture whole = whole_decode("r.png");
  for (double f : {0.1, 0.7, 1.0, 2.5}) {
    const Picture got = media::scaled_image("r.png", f);
    const Picture want = media::scaled(whole, f);
    EXPECT_TRUE(same_pixels(pixels_of(got), pixels_of(want), want.width())) << f;
  }
  // A factor giving more than a picture may hold is refused, naming the file.
  try {
    (void)media::scaled_image("r.png", 100);
    ADD_FAILURE() << "a runner beyond the limits was made";
  } catch (const media::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("r.png"), std::string::npos) << e.what();
  }
}

TEST(PngReader, KeptCopyHoldsAtMostTheBoundAndKeepsTheShape) {
  const std::pair<Size, Size> cases[] = {
      {{1024, 1024}, {1024, 1024}}, {{40, 60}, {40, 60}},     {{1, 30000}, {1, 30000}},
      {{12000, 8000}, {1254, 836}}, {{30000, 1000}, {5608, 186}}, {{32768, 1}, {32768, 1}},
  };
  for (auto [natural, want] : cases) {
    const Size got = media::bounded_size(natural, 1024 * 1024);
    EXPECT_EQ(got, want) << natural.w << "x" << natural.h;
    EXPECT_LE(static_cast<long long>(got.w) * got.h, 1024 * 1024);
  }
}

#ifndef _WIN32  // measured through /proc, in a forked child
// Peak address space of this process, from /proc (kB).
long vm_peak_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// Decodes path for the picker in a child process; returns whether it was
// refused and how far the child's address space grew meanwhile (MB).
std::pair<bool, long> pick_in_child(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = vm_peak_kb();
    long result[2] = {0, 0};
    try {
      (void)media::decode_png(path, [](Size n) { return std::vector<Size>{{200, 200}, media::bounded_size(n, 1 << 20)}; });
    } catch (const media::LoadError&) {
      result[0] = 1;
    }
    result[1] = (vm_peak_kb() - before) / 1024;
    if (write(fds[1], result, sizeof result) != sizeof result) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  long result[2] = {-1, -1};
  const bool got = read(fds[0], result, sizeof result) == sizeof result;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child did not report");
  return {result[0] == 1, result[1]};
}

// A PNG signature and IHDR promising w x h of 8-bit RGBA, then `body` bytes of
// zeros (a hole in the file: no disk is used).
void forge(const std::string& path, std::uint32_t w, std::uint32_t h, off_t body) {
  unsigned char b[33] = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::uint32_t be[2] = {w, h};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) b[16 + i * 4 + k] = static_cast<unsigned char>(be[i] >> (24 - 8 * k));
  b[24] = 8;
  b[25] = 6;
  std::uint32_t crc = 0xffffffffu;  // CRC-32 of type and data, as PNG asks
  for (int i = 12; i < 29; ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  for (int k = 0; k < 4; ++k) b[29 + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b), sizeof b);
  if (truncate(path.c_str(), static_cast<off_t>(sizeof b) + body) != 0) throw std::runtime_error("truncate");
}

TEST(PngReader, ForgedHeadersAreRefusedBeforeAnythingLargeIsReadOrMade) {
  AssetDir dir;
  struct Forged {
    const char* name;
    std::uint32_t w, h;
  };
  const Forged cases[] = {
      {"wider than a side may be", 32769, 1},  {"taller than a side may be", 1, 32769},
      {"the largest a PNG may say", 0x7fffffff, 0x7fffffff},
      // Within the side limit: refused only once the pixels turn out to be missing.
      {"a gigapixel with no pixels", 32768, 32768},
  };
  const off_t body = off_t{1} << 30;
  for (const Forged& c : cases) {
    forge("forged.png", c.w, c.h, body);
    const auto [refused, grew_mb] = pick_in_child("forged.png");
    EXPECT_TRUE(refused) << c.name;
#if !defined(__SANITIZE_ADDRESS__)
    // Neither the file (1 GB) nor a picture of the promised size is ever in memory.
    EXPECT_LT(grew_mb, 32) << c.name;
#endif
  }
  // Real pictures at and beyond the side limit.
  testing_support::write_noisy_png("widest.png", NoisyPng{32768, 1, PngKind::rgb8});
  testing_support::write_noisy_png("too-wide.png", NoisyPng{32769, 1, PngKind::rgb8});
  testing_support::write_noisy_png("too-tall.png", NoisyPng{1, 32769, PngKind::rgb8});
  EXPECT_EQ(media::decode_png("widest.png", [](Size) { return std::vector<Size>{{200, 200}}; }).natural,
            (Size{32768, 1}));
  for (const char* name : {"too-wide.png", "too-tall.png"}) {
    try {
      (void)media::decode_png(name, [](Size) { return std::vector<Size>{{200, 200}}; });
      ADD_FAILURE() << name << " was read";
    } catch (const media::LoadError& e) {
      EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
  }
}

#endif

}  // namespace
