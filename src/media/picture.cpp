#include "media/picture.h"

#include "media/png_reader.h"
#include "media/resample.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEAPWICK_OWN_BLEND 1
#endif

namespace media {
namespace {

std::atomic<long> g_live{0};

SurfacePtr adopt(SDL_Surface* s) {
  if (s) ++g_live;
  return SurfacePtr(s);
}

std::uint32_t* row_of(SDL_Surface* s, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
}


#ifdef LEAPWICK_OWN_BLEND
// Blending pictures onto the window is most of a frame's work. SDL 2.26's
// blitter for a 32-bit picture with alpha onto a 32-bit surface takes one pixel
// at a time; the rows below take 4 (SSE2) or 8 (AVX2) with the same arithmetic,
// so every pixel comes out exactly as SDL would make it (the unit tests compare
// the two over every alpha). With a the picture's alpha:
//   a == 0     the surface's pixel stays;
//   a == 255   the picture's pixel is copied, all four bytes;
//   otherwise  (s * a >> 8) + (d * (255 - a) >> 8) for red, green and blue, and
//              (s * 255 >> 8) + (d * (255 - a) >> 8) for the fourth byte.
Uint32 blend_pixel(Uint32 s, Uint32 d) {
  const Uint32 a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  Uint32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const Uint32 sc = (s >> shift) & 0xff, dc = (d >> shift) & 0xff, m = shift == 24 ? 255 : a;
    out |= (((sc * m) >> 8) + ((dc * (255 - a)) >> 8)) << shift;
  }
  return out;
}

using RowBlend = void (*)(const Uint32* src, Uint32* dst, int n);

void blend_row_sse2(const Uint32* s, Uint32* d, int n) {
  const __m128i zero = _mm_setzero_si128(), amask = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i a = _mm_and_si128(sv, amask);
    const __m128i clear = _mm_cmpeq_epi32(a, zero), opaque = _mm_cmpeq_epi32(a, amask);
    if (_mm_movemask_epi8(clear) == 0xffff) continue;
    if (_mm_movemask_epi8(opaque) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
      continue;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i each = _mm_or_si128(a, _mm_srli_epi32(a, 8));
    each = _mm_or_si128(each, _mm_srli_epi32(each, 16));           // a in every byte
    const __m128i ms = _mm_or_si128(each, amask);                   // a, a, a, 255
    const __m128i md = _mm_xor_si128(each, _mm_set1_epi32(-1));     // 255 - a in every byte
    auto half = [&](__m128i sh, __m128i dh, __m128i msh, __m128i mdh) {
      return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(sh, msh), 8), _mm_srli_epi16(_mm_mullo_epi16(dh, mdh), 8));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(ms, zero),
                            _mm_unpacklo_epi8(md, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(ms, zero),
                            _mm_unpackhi_epi8(md, zero));
    __m128i r = _mm_packus_epi16(lo, hi);
    r = _mm_or_si128(_mm_and_si128(opaque, sv), _mm_andnot_si128(opaque, r));
    r = _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
  }
  for (; i < n; ++i) d[i] = blend_pixel(s[i], d[i]);
}

__attribute__((target("avx2"))) void blend_row_avx2(const Uint32* s, Uint32* d, int n) {
  const __m256i zero = _mm256_setzero_si256(), amask = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i a = _mm256_and_si256(sv, amask);
    const __m256i clear = _mm256_cmpeq_epi32(a, zero), opaque = _mm256_cmpeq_epi32(a, amask);
    if (_mm256_movemask_epi8(clear) == -1) continue;
    if (_mm256_movemask_epi8(opaque) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i each = _mm256_or_si256(a, _mm256_srli_epi32(a, 8));
    each = _mm256_or_si256(each, _mm256_srli_epi32(each, 16));
    const __m256i ms = _mm256_or_si256(each, amask);
    const __m256i md = _mm256_xor_si256(each, _mm256_set1_epi32(-1));
    // Unpacking and packing both work within 128-bit lanes, so the pixels come back in order.
    const __m256i lo = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(ms, zero)), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(md, zero)), 8));
    const __m256i hi = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(ms, zero)), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(md, zero)), 8));
    __m256i r = _mm256_packus_epi16(lo, hi);
    r = _mm256_blendv_epi8(r, sv, opaque);
    r = _mm256_blendv_epi8(r, dv, clear);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
  }
  blend_row_sse2(s + i, d + i, n - i);
}

RowBlend row_blend() {
  static const RowBlend f = __builtin_cpu_supports("avx2") ? blend_row_avx2 : blend_row_sse2;
  return f;
}

// Whether draw may blend by itself: the case above and nothing else (no colour
// key, no colour or alpha modulation, neither surface locked nor RLE-coded).
bool own_blend_fits(SDL_Surface* src, SDL_Surface* dst) {
  if (src == dst || src->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
  if (dst->format->format != SDL_PIXELFORMAT_RGB888 && dst->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
  if (src->locked || dst->locked || SDL_MUSTLOCK(src) || SDL_MUSTLOCK(dst) || SDL_HasColorKey(src)) return false;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  Uint8 alpha = 0, r = 0, g = 0, b = 0;
  SDL_GetSurfaceBlendMode(src, &mode);
  SDL_GetSurfaceAlphaMod(src, &alpha);
  SDL_GetSurfaceColorMod(src, &r, &g, &b);
  return mode == SDL_BLENDMODE_BLEND && alpha == 255 && r == 255 && g == 255 && b == 255;
}
#endif

}  // namespace

SurfacePtr adopt_surface(SDL_Surface* s) { return adopt(s); }

void SurfaceDeleter::operator()(SDL_Surface* s) const {
  if (!s) return;
  --g_live;
  SDL_FreeSurface(s);
}

std::optional<Size> scaled_size(int w, int h, double factor) {
  if (!std::isfinite(factor) || factor <= 0 || w <= 0 || h <= 0) return std::nullopt;
  const double sw = std::round(w * factor), sh = std::round(h * factor);
  if (!(sw >= 1 && sh >= 1 && sw <= kMaxSide && sh <= kMaxSide)) return std::nullopt;
  if (sw * sh > static_cast<double>(kMaxPixels)) return std::nullopt;
  return Size{static_cast<int>(sw), static_cast<int>(sh)};
}

Picture::Picture(SurfacePtr s) : s_(std::move(s)) {}

void Picture::draw(SDL_Surface* dst, int x, int y) const {
  if (!s_ || !dst) return;
#ifdef LEAPWICK_OWN_BLEND
  if (own_blend_fits(s_.get(), dst)) {
    // Clip to the surface's clip rectangle as SDL would (in 64 bits: x + w may not fit an int).
    const SDL_Rect& c = dst->clip_rect;
    const long long x0 = std::max<long long>(x, c.x), y0 = std::max<long long>(y, c.y);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + s_->w, static_cast<long long>(c.x) + c.w);
    const long long y1 = std::min<long long>(static_cast<long long>(y) + s_->h, static_cast<long long>(c.y) + c.h);
    if (x0 >= x1 || y0 >= y1) return;
    const RowBlend blend = row_blend();
    for (long long row = y0; row < y1; ++row) {
      const Uint32* from = row_of(s_.get(), static_cast<int>(row - y)) + (x0 - x);
      blend(from, row_of(dst, static_cast<int>(row)) + x0, static_cast<int>(x1 - x0));
    }
    return;
  }
#endif
  SDL_Rect r{x, y, s_->w, s_->h};  // SDL clips this copy, not our rect
  SDL_BlitSurface(s_.get(), nullptr, dst, &r);
}

Picture Picture::clone() const {
  if (!s_) return {};
  Picture p = make_picture(s_->w, s_->h);
  for (int y = 0; y < s_->h; ++y) std::memcpy(row_of(p.surface(), y), row_of(s_.get(), y), static_cast<std::size_t>(s_->w) * 4);
  return p;
}

Picture make_picture(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels)
    throw LoadError("picture size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range");
  SurfacePtr s = adopt(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) throw LoadError(std::string("out of memory for a picture: ") + SDL_GetError());
  SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
  return Picture(std::move(s));
}

Picture load_png_bytes(const void* data, std::size_t size) {
  return std::move(decode_png_bytes(data, size, [](Size natural) { return std::vector<Size>{natural}; }).pictures[0]);
}

Picture load_png(const std::string& path) {
  return std::move(decode_png(path, [](Size natural) { return std::vector<Size>{natural}; }).pictures[0]);
}

Picture resized(const Picture& src, int w, int h) {
  if (!src) throw LoadError("no picture to resize");
  RowReducer r(src.width(), src.height(), w, h);
  for (int y = 0; y < src.height(); ++y) r.push(row_of(src.surface(), y));
  return r.take();
}

Picture scaled(const Picture& src, double factor) {
  const std::optional<Size> sz = scaled_size(src.width(), src.height(), factor);
  if (!sz) throw LoadError("no usable picture at scale factor " + std::to_string(factor));
  return resized(src, sz->w, sz->h);
}

Picture scaled_image(const std::string& path, double factor) {
  // Decoded straight to the scaled size: the picture is never whole at its natural size.
  return std::move(decode_png(path, [factor](Size natural) {
                     const std::optional<Size> sz = scaled_size(natural.w, natural.h, factor);
                     if (!sz) throw LoadError("no usable picture at scale factor " + std::to_string(factor));
                     return std::vector<Size>{*sz};
                   }).pictures[0]);
}

void fill(SDL_Surface* dst, const Rect& r, Colour c) {
  const SDL_Rect sr = r.sdl();
  SDL_FillRect(dst, &sr, SDL_MapRGB(dst->format, c.r, c.g, c.b));
}

void fill(SDL_Surface* dst, Colour c) { SDL_FillRect(dst, nullptr, SDL_MapRGB(dst->format, c.r, c.g, c.b)); }

void outline(SDL_Surface* dst, const Rect& r, Colour c, int t) {
  fill(dst, Rect{r.x, r.y, r.w, t}, c);
  fill(dst, Rect{r.x, r.y + r.h - t, r.w, t}, c);
  fill(dst, Rect{r.x, r.y, t, r.h}, c);
  fill(dst, Rect{r.x + r.w - t, r.y, t, r.h}, c);
}

Colour pixel_at(SDL_Surface* s, int x, int y) {
  const Uint8 bpp = s->format->BytesPerPixel;
  const Uint8* p = static_cast<const Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch + x * bpp;
  Uint32 v = 0;
  std::memcpy(&v, p, bpp <= 4 ? bpp : 4);
  Colour c;
  SDL_GetRGB(v, s->format, &c.r, &c.g, &c.b);
  return c;
}

long live_pictures() { return g_live.load(); }

}  // namespace media
