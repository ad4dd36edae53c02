#include "media/blend.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace media {
namespace {

// The browser's canvas (SDL's window surface there is BGR888): red and blue
// of the picture swapped, then the same arithmetic, so a page's screen is the
// desktop's pixel for pixel. SDL's own blit into that layout rounds otherwise.
// The fourth byte, the canvas's alpha there, stays opaque: 255 wherever the
// picture paints (a == 0 leaves the pixel as it was). Red and blue are worked
// on together in one word (each product fits its 16 bits), so each channel is
// still (s * a >> 8) + (d * (255 - a) >> 8).
Uint32 blend_pixel_to_bgr(Uint32 p, Uint32 d) {
  const Uint32 a = p >> 24, na = 255 - a;
  const Uint32 s = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
  if (a == 255) return s;
  const Uint32 rb = ((((s & 0x00ff00ffu) * a) >> 8) & 0x00ff00ffu) + ((((d & 0x00ff00ffu) * na) >> 8) & 0x00ff00ffu);
  const Uint32 g = ((((s >> 8) & 0xffu) * a) >> 8) + ((((d >> 8) & 0xffu) * na) >> 8);
  return 0xff000000u | rb | g << 8;
}

void blend_row_to_bgr(const Uint32* s, Uint32* d, int n) {
  int i = 0;
#ifdef __wasm_simd128__
  // Four pixels at a time where the browser runs WebAssembly's SIMD, with the
  // same arithmetic in 16-bit lanes.
  const v128_t amask = wasm_i32x4_splat(static_cast<int>(0xff000000u)), zero = wasm_i32x4_splat(0);
  for (; i + 4 <= n; i += 4) {
    const v128_t raw = wasm_v128_load(s + i);
    const v128_t a = wasm_v128_and(raw, amask);
    const v128_t clear = wasm_i32x4_eq(a, zero), opaque = wasm_i32x4_eq(a, amask);
    if (wasm_i32x4_all_true(clear)) continue;
    const v128_t sv = wasm_i8x16_shuffle(raw, raw, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    if (wasm_i32x4_all_true(opaque)) {
      wasm_v128_store(d + i, sv);
      continue;
    }
    const v128_t dv = wasm_v128_load(d + i);
    const v128_t each = wasm_i8x16_shuffle(raw, raw, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const v128_t rest = wasm_v128_not(each);  // 255 - a in every byte
    const auto half = [](v128_t sh, v128_t dh, v128_t ah, v128_t rh) {
      return wasm_i16x8_add(wasm_u16x8_shr(wasm_i16x8_mul(sh, ah), 8), wasm_u16x8_shr(wasm_i16x8_mul(dh, rh), 8));
    };
    const v128_t lo = half(wasm_u16x8_extend_low_u8x16(sv), wasm_u16x8_extend_low_u8x16(dv),
                           wasm_u16x8_extend_low_u8x16(each), wasm_u16x8_extend_low_u8x16(rest));
    const v128_t hi = half(wasm_u16x8_extend_high_u8x16(sv), wasm_u16x8_extend_high_u8x16(dv),
                           wasm_u16x8_extend_high_u8x16(each), wasm_u16x8_extend_high_u8x16(rest));
    v128_t r = wasm_v128_or(wasm_u8x16_narrow_i16x8(lo, hi), amask);
    r = wasm_v128_bitselect(sv, r, opaque);
    r = wasm_v128_bitselect(dv, r, clear);
    wasm_v128_store(d + i, r);
  }
#endif
  for (; i < n; ++i)
    if (s[i] >> 24) d[i] = blend_pixel_to_bgr(s[i], d[i]);
}

}  // namespace

RowPainter row_blender_to_bgr() { return blend_row_to_bgr; }

}  // namespace media

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))

namespace media {
namespace {

// SDL 2.26's blitter for a 32-bit picture with alpha onto a 32-bit surface
// takes one pixel at a time; the rows here take 4 (SSE2) or 8 (AVX2) with the same arithmetic,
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

}  // namespace

RowPainter row_blender() {
  static const RowPainter f = __builtin_cpu_supports("avx2") ? blend_row_avx2 : blend_row_sse2;
  return f;
}

}  // namespace media

#else

namespace media {
RowPainter row_blender() { return nullptr; }  // SDL blends
}  // namespace media

#endif
