#include <SDL_image.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "media/picture.h"
#include "support/fake_platform.h"
#ifndef _WIN32
#include "support/no_file_override.h"
#endif

using media::Colour;
using media::Picture;
using testing_support::AssetDir;
using testing_support::write_png;

namespace {

TEST(WholePixelRule, NearestHalvesAwayFromZero) {
  const std::pair<double, int> cases[] = {{891.995, 892}, {-8.005, -8}, {-8.5, -9}, {8.5, 9},
                                          {0.49, 0},      {-0.5, -1},   {980.0, 980}, {-1e300, INT32_MIN}};
  for (auto [v, want] : cases) EXPECT_EQ(media::to_pixels(v), want) << v;
}

TEST(ScaledSize, RoundsAndRefusesUnusableFactors) {
  EXPECT_EQ(media::scaled_size(1400, 90, 0.7), (media::Size{980, 63}));
  EXPECT_EQ(media::scaled_size(60, 100, 0.9), (media::Size{54, 90}));
  EXPECT_EQ(media::scaled_size(450, 170, 0.4), (media::Size{180, 68}));
  EXPECT_EQ(media::scaled_size(3, 3, 0.5), (media::Size{2, 2}));  // 1.5 rounds up
  const double refused[] = {0, -1, 1e-9, 4.9e-324, 1e308, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 4097.0 / 40};
  for (double f : refused) EXPECT_FALSE(media::scaled_size(40, 40, f).has_value()) << f;
  EXPECT_TRUE(media::scaled_size(40, 40, 4096.0 / 40).has_value());
  EXPECT_FALSE(media::scaled_size(1, 20000, 2).has_value());  // taller than any picture may be
}

TEST(Picture, ScaledKeepsExactPixelsAtFactorOneAndResizesSmoothly) {
  AssetDir dir;
  write_png("red.png", 40, 60, {255, 0, 0});
  const Picture one = media::scaled_image("red.png", 1);
  EXPECT_EQ(one.width(), 40);
  EXPECT_EQ(one.height(), 60);
  EXPECT_EQ(media::pixel_at(one.surface(), 39, 59), (Colour{255, 0, 0}));
  const Picture big = media::scaled_image("red.png", 1.5);
  EXPECT_EQ(big.width(), 60);
  EXPECT_EQ(big.height(), 90);
  EXPECT_EQ(media::pixel_at(big.surface(), 59, 89), (Colour{255, 0, 0}));
  const Picture preview = media::resized(media::load_png("red.png"), 200, 200);
  EXPECT_EQ(preview.width(), 200);
  EXPECT_EQ(preview.height(), 200);
}

TEST(Picture, TransparentSurroundDoesNotDarkenEdges) {
  // A white square on a fully transparent black surround, placed off the
  // 2 x 2 grid so that output pixels mix clear and opaque source pixels, when
  // shrinking (8 -> 4) and when growing (8 -> 12). Wherever anything shows,
  // it must be pure white: the transparent black must not mix into the colour.
  media::SurfacePtr s = media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(s.get(), nullptr, 0x00000000);
  SDL_Rect inner{3, 3, 4, 4};
  SDL_FillRect(s.get(), &inner, 0xFFFFFFFF);
  SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
  const Picture src{std::move(s)};
  for (int n : {4, 12}) {
    const Picture out = media::resized(src, n, n);
    int partly = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const Uint32 p = static_cast<const Uint32*>(out.surface()->pixels)[y * out.surface()->pitch / 4 + x];
        const Uint32 a = p >> 24;
        if (a == 0) continue;
        partly += a < 255 ? 1 : 0;
        EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << n << " wide, at " << x << "," << y << ": " << std::hex << p;
      }
    EXPECT_GT(partly, 0) << n << " wide: no output pixel straddles the edge";
  }
}

TEST(Picture, DrawBlendsByAlpha) {
  AssetDir dir;
  write_png("half.png", 10, 10, {0, 0, 0}, 128);
  const Picture p = media::load_png("half.png");
  media::SurfacePtr win = testing_support::window_surface();
  media::fill(win.get(), Colour{255, 255, 255});
  p.draw(win.get(), 5, 5);
  const Colour c = media::pixel_at(win.get(), 6, 6);
  EXPECT_NEAR(c.r, 127, 2);
  EXPECT_EQ(media::pixel_at(win.get(), 4, 4), (Colour{255, 255, 255}));
}

// A picture for comparing blends: counting pixels row by row as k, red is k's
// low byte and green its next, while on the surface below (twin_surfaces) they
// are the other way round, so 65536 pixels hold every pair of values. The alpha
// is `alpha` except where forced fully clear or fully opaque, so that runs of
// four and eight pixels mix all three kinds.
Picture blend_source(int w, int h, Uint32 alpha) {
  Picture p = media::make_picture(w, h);
  SDL_Surface* s = p.surface();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Uint32 k = Uint32(y * w + x);
      const Uint32 a = k % 7 == 3 ? 0 : k % 11 == 5 ? 255 : alpha;
      static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = a << 24 | (k & 255) << 16 | ((k >> 8) & 255) << 8 | (k * 7 & 255);
    }
  return p;
}

// Two surfaces of the given format with the same pattern, the fourth byte included.
std::pair<media::SurfacePtr, media::SurfacePtr> twin_surfaces(int w, int h, Uint32 format) {
  auto make = [&] {
    media::SurfacePtr d = media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Uint32 k = Uint32(y * w + x);
        static_cast<Uint32*>(d->pixels)[y * d->pitch / 4 + x] =
            (k * 5 & 255) << 24 | ((k >> 8) & 255) << 16 | (k & 255) << 8 | (k * 3 & 255);
      }
    return d;
  };
  return {make(), make()};
}

bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                    static_cast<std::size_t>(a->w) * 4) != 0)
      return false;
  return true;
}

// draw blends by itself where it can; every pixel must still come out as SDL's
// own blit makes it, on the window's format and on a picture's. The widths
// send whole rows through each way of blending (eight, four and one pixel at a time).
TEST(Picture, DrawGivesExactlySdlsPixelsForEveryAlpha) {
  const std::pair<int, int> sizes[] = {{259, 254}, {7, 9363}};  // each at least 65536 pixels
  for (Uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
    for (auto [w, h] : sizes) {
      for (Uint32 alpha = 0; alpha < 256; ++alpha) {
        const Picture p = blend_source(w, h, alpha);
        auto [ours, sdls] = twin_surfaces(w, h, format);
        p.draw(ours.get(), 0, 0);
        SDL_Rect r{0, 0, 0, 0};
        SDL_BlitSurface(p.surface(), nullptr, sdls.get(), &r);
        ASSERT_TRUE(same_pixels(ours.get(), sdls.get()))
            << SDL_GetPixelFormatName(format) << ", " << w << " wide, alpha " << alpha;
      }
    }
  }
}

// In a browser SDL's window surface is BGR888, where SDL's own blit rounds
// otherwise; draw must give there the very colours it gives on the desktop's
// RGB888 window, so the page's screens equal the desktop's pixel for pixel.
TEST(Picture, DrawOnABrowsersBgrSurfaceGivesTheDesktopsColours) {
  // The alphas blend; the last case is a picture flattened onto the frame's fill, copied.
  for (Uint32 alpha : {1u, 77u, 128u, 200u, 254u, 255u}) {
    const Picture p = blend_source(259, 254, alpha);
    if (alpha == 255) SDL_SetSurfaceBlendMode(p.surface(), SDL_BLENDMODE_NONE);
    auto [desktop, unused] = twin_surfaces(259, 254, SDL_PIXELFORMAT_RGB888);
    media::SurfacePtr browser =
        media::adopt_surface(SDL_ConvertSurfaceFormat(desktop.get(), SDL_PIXELFORMAT_BGR888, 0));
    ASSERT_TRUE(browser);
    p.draw(desktop.get(), 0, 0);
    p.draw(browser.get(), 0, 0);
    for (int y = 0; y < 254; ++y)
      for (int x = 0; x < 259; ++x) {
        Uint8 r1, g1, b1, r2, g2, b2;
        SDL_GetRGB(static_cast<Uint32*>(desktop->pixels)[y * desktop->pitch / 4 + x], desktop->format, &r1, &g1, &b1);
        SDL_GetRGB(static_cast<Uint32*>(browser->pixels)[y * browser->pitch / 4 + x], browser->format, &r2, &g2, &b2);
        ASSERT_TRUE(r1 == r2 && g1 == g2 && b1 == b2) << "alpha " << alpha << " at " << x << "," << y;
      }
  }
}

TEST(Picture, DrawClipsAsSdlDoes) {
  const Picture p = blend_source(37, 23, 128);
  const std::pair<int, int> places[] = {{0, 0},      {-5, -3},   {-36, 10},       {-37, 10},      {80, 50},  {85, 57},
                                        {99, 59},    {100, 10},  {10, 60},        {-1000, -1000}, {50, -22}, {50, -23},
                                        {INT32_MAX, 0}, {0, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (bool clipped : {false, true}) {
    for (auto [x, y] : places) {
      auto [ours, sdls] = twin_surfaces(100, 60, SDL_PIXELFORMAT_RGB888);
      if (clipped) {
        const SDL_Rect clip{13, 7, 60, 40};
        SDL_SetClipRect(ours.get(), &clip);
        SDL_SetClipRect(sdls.get(), &clip);
      }
      p.draw(ours.get(), x, y);
      SDL_Rect r{x, y, 0, 0};
      SDL_BlitSurface(p.surface(), nullptr, sdls.get(), &r);
      EXPECT_TRUE(same_pixels(ours.get(), sdls.get())) << "at " << x << ", " << y << (clipped ? " with a clip rectangle" : "");
    }
  }
}

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string png_bytes(int w, int h) {
  write_png("tmp-src.png", w, h, {1, 2, 3});
  std::ifstream f("tmp-src.png", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A PNG header claiming w x h with nothing decodable after it.
std::string header_claiming(std::uint32_t w, std::uint32_t h) {
  std::string b = png_bytes(4, 4);
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
    b[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xFF);
  }
  return b;
}

TEST(LoadPng, RefusesWhatIsNotAUsablePngWithAMessageNamingTheFile) {
  AssetDir dir;
  const std::string good = png_bytes(16, 16);
  write_bytes("empty.png", "");
  write_bytes("text.png", "this is not a picture\n");
  write_bytes("truncated.png", good.substr(0, good.size() / 2));
  std::string bad_crc = good;
  bad_crc[29] = static_cast<char>(bad_crc[29] ^ 0x55);  // inside the IHDR's CRC
  write_bytes("badcrc.png", bad_crc);
  write_bytes("jpeg.png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, '\0'));
  write_bytes("bmp.png", "BM" + std::string(80, '\0'));
  write_bytes("bomb.png", header_claiming(30000, 30000));
  write_bytes("wide.png", header_claiming(40000, 1));
  std::filesystem::create_directory("folder.png");
  const char* cases[] = {"missing.png", "empty.png", "text.png", "truncated.png", "badcrc.png", "jpeg.png",
                         "bmp.png",     "bomb.png",  "wide.png", "folder.png"};
  for (const char* name : cases) {
    try {
      (void)media::load_png(name);
      ADD_FAILURE() << name << " loaded";
    } catch (const media::LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

#ifndef _WIN32  // POSIX permissions
TEST(LoadPng, UnreadableFileIsRefused) {
  AssetDir dir;
  write_png("secret.png", 4, 4, {1, 2, 3});
  chmod("secret.png", 0);
  const testing_support::NoFileOverride guard;  // root too
  if (!testing_support::NoFileOverride::works("secret.png")) GTEST_SKIP() << testing_support::NoFileOverride::kCannot;
  try {
    (void)media::load_png("secret.png");
    ADD_FAILURE() << "loaded";
  } catch (const media::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("secret.png"), std::string::npos) << e.what();
  }
}

#endif

TEST(LoadPng, StripsWithinTheLimitsLoad) {
  AssetDir dir;
  write_png("tall.png", 1, 20000, {9, 9, 9});
  write_png("wide.png", 20000, 1, {9, 9, 9});
  EXPECT_EQ(media::load_png("tall.png").height(), 20000);
  EXPECT_EQ(media::load_png("wide.png").width(), 20000);
}

TEST(Picture, LiveCountReturnsToWhereItWas) {
  AssetDir dir;
  const long before = media::live_pictures();
  {
    const Picture a = media::scaled_image("imgs/logo.png", 0.7);
    const Picture b = a.clone();
    EXPECT_EQ(media::live_pictures(), before + 2);
  }
  EXPECT_EQ(media::live_pictures(), before);
}

}  // namespace
