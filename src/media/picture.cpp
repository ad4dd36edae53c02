#include "media/picture.h"

#include "media/png_reader.h"
#include "media/resample.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/blend.h"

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

void copy_row(const Uint32* s, Uint32* d, int n) { std::memcpy(d, s, static_cast<std::size_t>(n) * 4); }

// The same onto a browser's BGR888 window surface: red and blue trade places,
// the fourth byte stays opaque (see kept_opaque).
void copy_row_to_bgr(const Uint32* s, Uint32* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = 0xff000000u | ((s[i] >> 16) & 0xffu) | (s[i] & 0xff00u) | ((s[i] & 0xffu) << 16);
}

// A browser's BGR888 window surface is shown as it is, its fourth byte taken
// for the canvas's alpha: every drawing onto it leaves that byte at 255, so
// the page presents the surface's own memory with no pass over it first.
bool kept_opaque(const SDL_Surface* dst) { return dst->format->format == SDL_PIXELFORMAT_BGR888; }

Uint32 mapped(SDL_Surface* dst, Colour c) {
  const Uint32 v = SDL_MapRGB(dst->format, c.r, c.g, c.b);
  return kept_opaque(dst) ? v | 0xff000000u : v;
}

ChangeWatch* g_watch = nullptr;

ChangeWatch* watch_of(const SDL_Surface* dst) { return g_watch && g_watch->surface() == dst ? g_watch : nullptr; }

// How draw may paint src onto dst by itself, a row at a time, or nothing where
// SDL must. Only in the plain case (both in the 32-bit layouts below, no colour
// key, no colour or alpha modulation, neither surface locked nor RLE-coded): a
// flattened picture is copied row by row (SDL would leave 0 rather than 255 in
// the unused fourth byte of an RGB888 surface; nothing reads it there), a picture with
// alpha is blended by row_blender's rows (onto a browser's BGR888 window
// surface, both with red and blue swapped and the fourth byte opaque).
RowPainter own_row_painter(SDL_Surface* src, SDL_Surface* dst) {
  if (src == dst || src->format->format != SDL_PIXELFORMAT_ARGB8888) return nullptr;
  const bool bgr = dst->format->format == SDL_PIXELFORMAT_BGR888;
  if (dst->format->format != SDL_PIXELFORMAT_RGB888 && dst->format->format != SDL_PIXELFORMAT_ARGB8888 && !bgr)
    return nullptr;
  if (src->locked || dst->locked || SDL_MUSTLOCK(src) || SDL_MUSTLOCK(dst) || SDL_HasColorKey(src)) return nullptr;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  Uint8 alpha = 0, r = 0, g = 0, b = 0;
  SDL_GetSurfaceBlendMode(src, &mode);
  SDL_GetSurfaceAlphaMod(src, &alpha);
  SDL_GetSurfaceColorMod(src, &r, &g, &b);
  if (alpha != 255 || r != 255 || g != 255 || b != 255) return nullptr;
  if (mode == SDL_BLENDMODE_NONE) return bgr ? copy_row_to_bgr : copy_row;
  if (mode == SDL_BLENDMODE_BLEND) return bgr ? row_blender_to_bgr() : row_blender();
  return nullptr;
}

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
  // Clip to the surface's clip rectangle as SDL would (in 64 bits: x + w may not fit an int).
  const SDL_Rect& c = dst->clip_rect;
  const long long x0 = std::max<long long>(x, c.x), y0 = std::max<long long>(y, c.y);
  const long long x1 = std::min<long long>(static_cast<long long>(x) + s_->w, static_cast<long long>(c.x) + c.w);
  const long long y1 = std::min<long long>(static_cast<long long>(y) + s_->h, static_cast<long long>(c.y) + c.h);
  if (x0 >= x1 || y0 >= y1) return;
  if (ChangeWatch* w = watch_of(dst))
    w->keep(Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
  if (const RowPainter paint = own_row_painter(s_.get(), dst)) {
    for (long long row = y0; row < y1; ++row) {
      const Uint32* from = row_of(s_.get(), static_cast<int>(row - y)) + (x0 - x);
      paint(from, row_of(dst, static_cast<int>(row)) + x0, static_cast<int>(x1 - x0));
    }
    return;
  }
  SDL_Rect r{x, y, s_->w, s_->h};  // SDL clips this copy, not our rect
  SDL_BlitSurface(s_.get(), nullptr, dst, &r);
  if (kept_opaque(dst) && !SDL_MUSTLOCK(dst))
    for (long long row = y0; row < y1; ++row) {
      Uint32* d = row_of(dst, static_cast<int>(row));
      for (long long col = x0; col < x1; ++col) d[col] |= 0xff000000u;
    }
}

Picture flattened_onto(const Picture& src, Colour under) {
  if (!src) throw LoadError("no picture to flatten");
  Picture out = make_picture(src.width(), src.height());
  SDL_Surface* d = out.surface();
  fill(d, under);
  src.draw(d, 0, 0);  // the very blend a frame would make
  for (int y = 0; y < d->h; ++y) {
    Uint32* row = row_of(d, y);
    for (int x = 0; x < d->w; ++x) row[x] |= 0xff000000u;
  }
  SDL_SetSurfaceBlendMode(d, SDL_BLENDMODE_NONE);
  return out;
}

Picture Picture::clone() const {
  if (!s_) return {};
  Picture p = make_picture(s_->w, s_->h);
  for (int y = 0; y < s_->h; ++y) std::memcpy(row_of(p.surface(), y), row_of(s_.get(), y), static_cast<std::size_t>(s_->w) * 4);
  return p;
}

Picture make_picture(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels)
    throw LoadError("picture size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range",
                    LoadError::Cause::too_big);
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

namespace {

// scaled_size, or why there is none.
Size scaled_or_throw(int w, int h, double factor) {
  if (const std::optional<Size> sz = scaled_size(w, h, factor)) return *sz;
  const std::string what = std::to_string(w) + " x " + std::to_string(h) +
                           " pixels give no usable picture at scale factor " + std::to_string(factor);
  if (!std::isfinite(factor) || factor <= 0) throw LoadError(what);
  if (std::round(w * factor) < 1 || std::round(h * factor) < 1)
    throw LoadError(what + " (too small)", LoadError::Cause::too_small);
  throw LoadError(what + " (too big)", LoadError::Cause::too_big);
}

}  // namespace

Picture scaled(const Picture& src, double factor) {
  const Size sz = scaled_or_throw(src.width(), src.height(), factor);
  return resized(src, sz.w, sz.h);
}

Picture scaled_image(const std::string& path, double factor) {
  // Decoded straight to the scaled size: the picture is never whole at its natural size.
  return std::move(decode_png(path, [factor](Size natural) {
                     return std::vector<Size>{scaled_or_throw(natural.w, natural.h, factor)};
                   }).pictures[0]);
}

ChangeWatch::ChangeWatch(SDL_Surface* surface) : surface_(surface), outer_(g_watch) { g_watch = this; }
ChangeWatch::~ChangeWatch() { g_watch = outer_; }

Uint8* ChangeWatch::at(int x, int y) const {
  return static_cast<Uint8*>(surface_->pixels) + static_cast<std::ptrdiff_t>(y) * surface_->pitch +
         static_cast<std::ptrdiff_t>(x) * surface_->format->BytesPerPixel;
}

void ChangeWatch::keep(const Rect& r) {
  if (filled_ || SDL_MUSTLOCK(surface_)) {
    filled_ = true;  // not kept: counted as changed
    return;
  }
  const std::size_t bpp = surface_->format->BytesPerPixel;
  std::vector<std::pair<int, int>> taken;  // this row's columns kept already, [from, to)
  for (int y = r.y; y < r.y + r.h; ++y) {
    taken.clear();
    for (const Rect& k : kept_)
      if (y >= k.y && y < k.y + k.h) taken.emplace_back(k.x, k.x + k.w);
    std::sort(taken.begin(), taken.end());
    // Keep what lies between the columns kept already, as it is before anything is painted there.
    int from = r.x;
    const auto keep_span = [&](int to) {
      if (to <= from) return;
      spans_.push_back(Span{y, from, to - from, bytes_.size()});
      bytes_.insert(bytes_.end(), at(from, y), at(from, y) + static_cast<std::size_t>(to - from) * bpp);
    };
    for (const auto& [a, b] : taken) {
      keep_span(std::min(a, r.x + r.w));
      from = std::max(from, b);
    }
    keep_span(r.x + r.w);
  }
  kept_.push_back(r);
}

bool ChangeWatch::changed() const {
  if (filled_) return true;
  const std::size_t bpp = surface_->format->BytesPerPixel;
  for (const Span& s : spans_)
    if (std::memcmp(at(s.x, s.y), bytes_.data() + s.offset, static_cast<std::size_t>(s.w) * bpp) != 0) return true;
  return false;
}

namespace {

// SDL_FillRect, clipped as SDL clips it; a 32-bit surface is filled here, row
// by row, in a loop the compiler can widen (SDL's own takes a word at a time
// where it has no SSE, as in a browser).
void fill_clipped(SDL_Surface* dst, const SDL_Rect* r, Colour c) {
  const Uint32 v = mapped(dst, c);
  if (dst->format->BytesPerPixel != 4 || SDL_MUSTLOCK(dst)) {
    SDL_FillRect(dst, r, v);
    return;
  }
  SDL_Rect area = dst->clip_rect;
  if (r && !SDL_IntersectRect(r, &dst->clip_rect, &area)) return;
  for (int y = area.y; y < area.y + area.h; ++y) std::fill_n(row_of(dst, y) + area.x, area.w, v);
}

}  // namespace

void fill(SDL_Surface* dst, const Rect& r, Colour c) {
  if (ChangeWatch* w = watch_of(dst)) w->note_fill();
  const SDL_Rect sr = r.sdl();
  fill_clipped(dst, &sr, c);
}

void fill(SDL_Surface* dst, Colour c) {
  if (ChangeWatch* w = watch_of(dst)) w->note_fill();
  fill_clipped(dst, nullptr, c);
}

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
