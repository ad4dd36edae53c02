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
#include "support/unreadable_file.h"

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

// The page shows a browser's BGR888 window surface from its own memory, its
// fourth byte taken for the canvas's alpha: every way of drawing onto it (the
// fills, a blend of each alpha, a flattened picture's copy, and SDL's own blit
// where a picture is modulated) must leave that byte opaque, or the canvas
// shows the page's background through the frame.
TEST(Picture, DrawingOnABrowsersBgrSurfaceKeepsItOpaque) {
  media::SurfacePtr win = media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, 259, 254, 32, SDL_PIXELFORMAT_BGR888));
  ASSERT_TRUE(win);
  const auto clear_count = [&] {
    long n = 0;
    for (int y = 0; y < win->h; ++y)
      for (int x = 0; x < win->w; ++x) n += (static_cast<Uint32*>(win->pixels)[y * win->pitch / 4 + x] >> 24) != 255;
    return n;
  };
  media::fill(win.get(), media::Colour{255, 255, 255});
  ASSERT_EQ(clear_count(), 0) << "after filling the whole surface";
  struct Case {
    const char* what;
    Uint32 alpha;
    SDL_BlendMode mode;
    Uint8 modulate;  // below 255: SDL blits
  };
  const Case cases[] = {{"a half-clear picture", 128, SDL_BLENDMODE_BLEND, 255},
                        {"a nearly clear picture", 1, SDL_BLENDMODE_BLEND, 255},
                        {"a flattened picture", 255, SDL_BLENDMODE_NONE, 255},
                        {"a picture SDL blends", 77, SDL_BLENDMODE_BLEND, 200},
                        {"a picture SDL copies", 255, SDL_BLENDMODE_NONE, 200}};
  for (const Case& c : cases) {
    media::fill(win.get(), media::Rect{0, 0, 259, 254}, media::Colour{10, 20, 30});
    const Picture p = blend_source(100, 90, c.alpha);
    SDL_SetSurfaceBlendMode(p.surface(), c.mode);
    SDL_SetSurfaceColorMod(p.surface(), c.modulate, c.modulate, c.modulate);
    p.draw(win.get(), 200, -10);  // clipped at two edges
    p.draw(win.get(), 20, 30);
    EXPECT_EQ(clear_count(), 0) << c.what;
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

// The watch over a pass of the game-over screen: whether painting changed any
// pixel in the end. Its canvas has every pixel its own opaque colour; each draw
// copies a piece of the canvas as it was before the pass, with some pixels
// nudged one step of red, so a draw changes exactly the pixels it nudges
// (unless a later draw puts them back).
constexpr int kCanvasW = 40, kCanvasH = 30;

Uint32 canvas_pixel(int x, int y) {
  const auto k = static_cast<Uint32>(y * kCanvasW + x);
  return 0xff000000u | (k * 37 & 0xfe) << 16 | (k & 0xff) << 8 | (k * 11 & 0xff);  // red even: a nudge stays in range
}

media::SurfacePtr canvas() {
  media::SurfacePtr s =
      media::adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, kCanvasW, kCanvasH, 32, SDL_PIXELFORMAT_ARGB8888));
  for (int y = 0; y < kCanvasH; ++y)
    for (int x = 0; x < kCanvasW; ++x) static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = canvas_pixel(x, y);
  return s;
}

struct Nudge {
  int x, y;  // in the drawn picture
};

struct Paint {
  enum Kind { copy, copy_all_nudged, fill } kind;
  media::Rect r;
  std::vector<Nudge> nudged = {};
};

// Paints onto s as the game does: a picture copied when drawn, or a fill of
// the colour the canvas had at r's corner.
void paint(SDL_Surface* s, const Paint& p) {
  if (p.kind == Paint::fill) {
    const Uint32 c = canvas_pixel(p.r.x, p.r.y);
    media::fill(s, p.r, Colour{Uint8(c >> 16), Uint8(c >> 8), Uint8(c)});
    return;
  }
  Picture pic = media::make_picture(p.r.w, p.r.h);
  SDL_Surface* ps = pic.surface();
  for (int y = 0; y < p.r.h; ++y)
    for (int x = 0; x < p.r.w; ++x) {
      const int cx = p.r.x + x, cy = p.r.y + y;
      const bool on = cx >= 0 && cy >= 0 && cx < kCanvasW && cy < kCanvasH;
      Uint32 v = on ? canvas_pixel(cx, cy) : 0xff808080u;
      if (p.kind == Paint::copy_all_nudged) v += 0x10000u;
      static_cast<Uint32*>(ps->pixels)[y * ps->pitch / 4 + x] = v;
    }
  for (const Nudge& n : p.nudged) static_cast<Uint32*>(ps->pixels)[n.y * ps->pitch / 4 + n.x] += 0x10000u;
  SDL_SetSurfaceBlendMode(ps, SDL_BLENDMODE_NONE);
  pic.draw(s, p.r.x, p.r.y);
}

// Whether s still holds the canvas it started as.
bool is_canvas(SDL_Surface* s) {
  for (int y = 0; y < kCanvasH; ++y)
    for (int x = 0; x < kCanvasW; ++x)
      if (static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x] != canvas_pixel(x, y)) return false;
  return true;
}

struct WatchCase {
  const char* name;
  std::vector<Paint> paints;
  bool changed;
};

TEST(ChangeWatch, SeesExactlyWhetherAnyPixelEndsUpChanged) {
  const media::Rect r{5, 5, 10, 8};
  const auto one_at = [&](int x, int y) { return std::vector<Paint>{{Paint::copy, r, {{x, y}}}}; };
  const WatchCase cases[] = {
      {"a draw that changes nothing", {{Paint::copy, r}}, false},
      {"its top-left corner", one_at(0, 0), true},
      {"its top edge", one_at(4, 0), true},
      {"its top-right corner", one_at(9, 0), true},
      {"its right edge", one_at(9, 3), true},
      {"its bottom-right corner", one_at(9, 7), true},
      {"its bottom edge", one_at(5, 7), true},
      {"its bottom-left corner", one_at(0, 7), true},
      {"its left edge", one_at(0, 3), true},
      {"a draw of one pixel", {{Paint::copy, {0, 0, 1, 1}, {{0, 0}}}}, true},
      // Cut off by the canvas: the watch keeps what is drawn, up to the canvas's edges.
      {"cut off past the bottom-right, at the canvas's last pixel",
       {{Paint::copy, {kCanvasW - 6, kCanvasH - 4, 10, 8}, {{5, 3}}}}, true},
      {"cut off past the top-left, at the canvas's first pixel", {{Paint::copy, {-3, -2, 10, 8}, {{3, 2}}}}, true},
      {"cut off, changing only what falls outside", {{Paint::copy, {-3, -2, 10, 8}, {{2, 1}, {9, 0}}}}, false},
      // Two draws: what counts is the pixels before the first and after the last.
      {"a second draw over the first that puts it all back",
       {{Paint::copy_all_nudged, r}, {Paint::copy, {3, 4, 14, 12}}}, false},
      {"two draws each over part of the first that put it back between them",
       {{Paint::copy_all_nudged, r}, {Paint::copy, {10, 3, 10, 12}}, {Paint::copy, {2, 5, 8, 8}}}, false},
      {"a second draw that puts back all but the first's last column",
       {{Paint::copy_all_nudged, r}, {Paint::copy, {5, 5, 9, 8}}}, true},
      {"a second draw that puts back all but the first's bottom row",
       {{Paint::copy_all_nudged, r}, {Paint::copy, {0, 0, 15, 12}}}, true},
      {"a second draw changing a pixel where it overlaps the first",
       {{Paint::copy, r}, {Paint::copy, {8, 7, 10, 8}, {{0, 0}}}}, true},
      {"a second draw changing a pixel beyond the first",
       {{Paint::copy, r}, {Paint::copy, {8, 7, 10, 8}, {{9, 7}}}}, true},
      {"a second draw changing the pixel just right of the first",
       {{Paint::copy, r}, {Paint::copy, {8, 7, 10, 8}, {{7, 0}}}}, true},
      {"a second draw changing the pixel just left of the first",
       {{Paint::copy, r}, {Paint::copy, {0, 7, 10, 8}, {{4, 0}}}}, true},
      {"a second draw changing the pixel just below the first",
       {{Paint::copy, r}, {Paint::copy, {8, 7, 10, 8}, {{0, 6}}}}, true},
      {"a second draw changing the pixel just above the first",
       {{Paint::copy, r}, {Paint::copy, {8, 0, 10, 8}, {{0, 4}}}}, true},
      // A fill is not examined: it counts as a change even in the colour already there.
      {"a fill of the colour already there", {{Paint::fill, {7, 7, 1, 1}}}, true},
      {"a draw that changes nothing after a fill", {{Paint::fill, {7, 7, 1, 1}}, {Paint::copy, r}}, true},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    media::SurfacePtr s = canvas();
    bool changed = false;
    {
      media::ChangeWatch watch(s.get());
      for (const Paint& p : c.paints) paint(s.get(), p);
      changed = watch.changed();
    }
    const bool has_fill = std::any_of(c.paints.begin(), c.paints.end(), [](const Paint& p) { return p.kind == Paint::fill; });
    if (!has_fill) {
      ASSERT_EQ(!is_canvas(s.get()), c.changed) << "the case itself is wrong";
    }
    EXPECT_EQ(changed, c.changed);
  }
}

// A surface that must be locked to be read (an RLE-coded one) is not read:
// whatever is drawn on it counts as a change.
TEST(ChangeWatch, SurfaceThatMustBeLockedCountsAsChanged) {
  media::SurfacePtr s = canvas();
  SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
  ASSERT_EQ(SDL_SetSurfaceRLE(s.get(), 1), 0);
  // SDL codes it the first time it is drawn from.
  media::SurfacePtr scratch = canvas();
  SDL_Rect at{0, 0, 0, 0};
  ASSERT_EQ(SDL_BlitSurface(s.get(), nullptr, scratch.get(), &at), 0);
  ASSERT_TRUE(SDL_MUSTLOCK(s.get()));
  bool changed = false;
  {
    media::ChangeWatch watch(s.get());
    paint(s.get(), Paint{Paint::copy, {5, 5, 10, 8}});
    changed = watch.changed();
  }
  EXPECT_TRUE(changed);
  ASSERT_EQ(SDL_LockSurface(s.get()), 0);
  EXPECT_TRUE(is_canvas(s.get())) << "the draw changed the surface after all";
  SDL_UnlockSurface(s.get());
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

TEST(LoadPng, UnreadableFileIsRefused) {
  AssetDir dir;
  write_png("secret.png", 4, 4, {1, 2, 3});
  const testing_support::UnreadableFile guard("secret.png");
  if (!guard.works()) GTEST_SKIP() << testing_support::UnreadableFile::kCannot;
  try {
    (void)media::load_png("secret.png");
    ADD_FAILURE() << "loaded";
  } catch (const media::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("secret.png"), std::string::npos) << e.what();
  }
}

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
