#include "media/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace media {

std::vector<Taps> axis_taps(int src_n, int dst_n) {
  std::vector<Taps> taps(static_cast<std::size_t>(dst_n));
  const double scale = static_cast<double>(dst_n) / src_n;
  for (int i = 0; i < dst_n; ++i) {
    Taps& t = taps[static_cast<std::size_t>(i)];
    if (scale < 1.0) {
      // Shrinking: average the source span this sample covers (box filter).
      const double a = i / scale, b = (i + 1) / scale;
      const int j0 = static_cast<int>(std::floor(a));
      const int j1 = std::min(src_n, static_cast<int>(std::ceil(b)));
      t.first = j0;
      double sum = 0;
      for (int j = j0; j < j1; ++j) {
        const double cover = std::min<double>(b, j + 1) - std::max<double>(a, j);
        t.w.push_back(static_cast<float>(std::max(0.0, cover)));
        sum += std::max(0.0, cover);
      }
      for (float& w : t.w) w = static_cast<float>(w / sum);
    } else {
      // Growing (or same size): linear between the two nearest source samples.
      const double c = (i + 0.5) / scale - 0.5;
      int j0 = static_cast<int>(std::floor(c));
      const double f = c - j0;
      if (j0 < 0) {
        t.first = 0;
        t.w = {1.0f};
      } else if (j0 >= src_n - 1) {
        t.first = src_n - 1;
        t.w = {1.0f};
      } else if (f == 0.0) {
        t.first = j0;
        t.w = {1.0f};
      } else {
        t.first = j0;
        t.w = {static_cast<float>(1.0 - f), static_cast<float>(f)};
      }
    }
  }
  return taps;
}

namespace {

std::uint32_t* row_ptr(SDL_Surface* s, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
}

}  // namespace

RowReducer::RowReducer(int src_w, int src_h, int dst_w, int dst_h)
    : src_w_(src_w),
      src_h_(src_h),
      out_(make_picture(dst_w, dst_h)),
      copy_(src_w == dst_w && src_h == dst_h),
      grows_(dst_h >= src_h) {
  if (copy_) return;
  vt_ = axis_taps(src_h, dst_h);
  ht_ = axis_taps(src_w, dst_w);
  if (grows_) {
    prev_.resize(static_cast<std::size_t>(src_w));
    mid_.resize(static_cast<std::size_t>(src_w) * 4);
  }
}

int RowReducer::last_tap(int y) const {
  const Taps& t = vt_[static_cast<std::size_t>(y)];
  return t.first + static_cast<int>(t.w.size()) - 1;
}

// Adds weight wk of a source row to m, premultiplied: the four planes of m
// (alpha, red, green, blue, each src_w long) get a * wk and c * (a / 255 * wk).
// Four pixels at a time where SSE2 is there, with the same operations on each
// lane as one at a time, so the sums are the same to the last bit.
void RowReducer::add(std::vector<float>& m, const std::uint32_t* r, float wk) const {
  const std::size_t n = static_cast<std::size_t>(src_w_);
  float* pa_ = m.data();
  float* pr = pa_ + n;
  float* pg = pr + n;
  float* pb = pg + n;
  std::size_t x = 0;
#ifdef __SSE2__
  const __m128 w = _mm_set1_ps(wk), k255 = _mm_set1_ps(255.0f);
  const __m128i byte = _mm_set1_epi32(0xff);
  for (; x + 4 <= n; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128 a = _mm_cvtepi32_ps(_mm_srli_epi32(px, 24));
    const __m128 pa = _mm_mul_ps(_mm_div_ps(a, k255), w);
    const __m128 cr = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byte));
    const __m128 cg = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byte));
    const __m128 cb = _mm_cvtepi32_ps(_mm_and_si128(px, byte));
    _mm_storeu_ps(pa_ + x, _mm_add_ps(_mm_loadu_ps(pa_ + x), _mm_mul_ps(a, w)));
    _mm_storeu_ps(pr + x, _mm_add_ps(_mm_loadu_ps(pr + x), _mm_mul_ps(cr, pa)));
    _mm_storeu_ps(pg + x, _mm_add_ps(_mm_loadu_ps(pg + x), _mm_mul_ps(cg, pa)));
    _mm_storeu_ps(pb + x, _mm_add_ps(_mm_loadu_ps(pb + x), _mm_mul_ps(cb, pa)));
  }
#endif
  for (; x < n; ++x) {
    const std::uint32_t px = r[x];
    const float a = static_cast<float>(px >> 24);
    const float pa = a / 255.0f * wk;
    pa_[x] += a * wk;
    pr[x] += static_cast<float>((px >> 16) & 0xff) * pa;
    pg[x] += static_cast<float>((px >> 8) & 0xff) * pa;
    pb[x] += static_cast<float>(px & 0xff) * pa;
  }
}

void RowReducer::emit(int y, const std::vector<float>& mid) {
  // Horizontal pass and back to straight alpha.
  auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  const std::size_t n = static_cast<std::size_t>(src_w_);
  const float* m = mid.data();
  std::uint32_t* out_row = row_ptr(out_.surface(), y);
  const int w = out_.width();
  for (int x = 0; x < w; ++x) {
    const Taps& t = ht_[static_cast<std::size_t>(x)];
    float acc[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < t.w.size(); ++k) {
      const float* p = m + static_cast<std::size_t>(t.first) + k;
      for (std::size_t c = 0; c < 4; ++c) acc[c] += p[c * n] * t.w[k];
    }
    const std::uint32_t a = to8(acc[0]);
    if (a == 0) {
      out_row[x] = 0;
      continue;
    }
    const float un = 255.0f / acc[0];
    out_row[x] = (a << 24) | (to8(acc[1] * un) << 16) | (to8(acc[2] * un) << 8) | to8(acc[3] * un);
  }
}

void RowReducer::push(const std::uint32_t* row) {
  const int j = next_src_++;
  if (j >= src_h_) return;
  if (copy_) {
    std::memcpy(row_ptr(out_.surface(), j), row, static_cast<std::size_t>(src_w_) * 4);
    return;
  }
  const int dst_h = out_.height();
  if (grows_) {
    // Every output row drawing on this one is made now, from it and the row before.
    while (next_out_ < dst_h && last_tap(next_out_) <= j) {
      const Taps& t = vt_[static_cast<std::size_t>(next_out_)];
      std::fill(mid_.begin(), mid_.end(), 0.0f);
      for (std::size_t k = 0; k < t.w.size(); ++k)
        add(mid_, t.first + static_cast<int>(k) == j ? row : prev_.data(), t.w[k]);
      emit(next_out_++, mid_);
    }
    std::memcpy(prev_.data(), row, static_cast<std::size_t>(src_w_) * 4);
    return;
  }
  // Shrinking: each output row adds up its span as the rows go by.
  while (next_out_ < dst_h && vt_[static_cast<std::size_t>(next_out_)].first <= j) {
    std::vector<float> m;
    if (!spare_.empty()) {
      m = std::move(spare_.back());
      spare_.pop_back();
    }
    m.assign(static_cast<std::size_t>(src_w_) * 4, 0.0f);
    open_.push_back(Open{next_out_++, std::move(m)});
  }
  for (Open& o : open_) {
    const Taps& t = vt_[static_cast<std::size_t>(o.y)];
    const int k = j - t.first;
    if (k >= 0 && k < static_cast<int>(t.w.size())) add(o.m, row, t.w[static_cast<std::size_t>(k)]);
  }
  while (!open_.empty() && last_tap(open_.front().y) <= j) {
    emit(open_.front().y, open_.front().m);
    spare_.push_back(std::move(open_.front().m));
    open_.pop_front();
  }
}

Picture RowReducer::take() {
  if (!copy_ && !grows_) {
    // Rows whose span lay past the last source row (rounding at the edge) are made from what they have.
    for (Open& o : open_) emit(o.y, o.m);
    open_.clear();
    const std::vector<float> none(static_cast<std::size_t>(src_w_) * 4, 0.0f);
    while (next_out_ < out_.height()) emit(next_out_++, none);
  }
  return std::move(out_);
}

}  // namespace media
