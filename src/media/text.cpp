#include "media/text.h"

#include "media/font_file.h"

#include <algorithm>
#include <list>
#include <map>
#include <unordered_map>

namespace media {
namespace {

struct FontCloser {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

struct CachedLabel {
  std::string key;
  std::shared_ptr<const Picture> img;
  int full_width = 0;
  int height = 0;
};

struct TextState {
  std::string file;
  std::map<int, std::unique_ptr<TTF_Font, FontCloser>> fonts;
  // Recently rendered labels, most recent first. The fixed labels stay warm;
  // a changing score pushes out only its own old values.
  std::list<CachedLabel> lru;
  std::unordered_map<std::string, std::list<CachedLabel>::iterator> index;
  long rendered = 0;
};

constexpr std::size_t kCacheSize = 32;

TextState& state() {
  static TextState s;
  return s;
}

// The length in bytes of a short prefix of text that is wider than limit,
// found by measuring prefixes rather than by counting characters: SDL_ttf and
// we would not agree on where the characters of invalid UTF-8 end. A prefix
// may end inside a character; its last glyph lies far outside the window.
std::size_t prefix_wider_than(TTF_Font* f, const std::string& text, int limit) {
  auto wider = [&](std::size_t n) {
    int w = 0, h = 0;
    return TTF_SizeUTF8(f, text.substr(0, n).c_str(), &w, &h) == 0 && w > limit;
  };
  std::size_t lo = 0, hi = 256;  // width(lo) <= limit < width(hi)
  while (hi < text.size() && !wider(hi)) lo = hi, hi *= 2;
  hi = std::min(hi, text.size());
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (wider(mid) ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace

void init_text() {
  TextState& s = state();
  if (!s.file.empty()) return;
  if (!TTF_WasInit() && TTF_Init() != 0) throw FontError(std::string("text rendering could not start: ") + TTF_GetError());
  s.file = locate_freesans_bold();
  // Open one size now so a spoilt font file shows at start-up, not in play.
  (void)font(20);
}

void shutdown_text() {
  TextState& s = state();
  s.index.clear();
  s.lru.clear();
  s.fonts.clear();
}

TTF_Font* font(int size) {
  TextState& s = state();
  auto it = s.fonts.find(size);
  if (it != s.fonts.end()) return it->second.get();
  TTF_Font* f = TTF_OpenFont(s.file.c_str(), size);
  if (!f) throw FontError("cannot open the font " + s.file + ": " + TTF_GetError());
  s.fonts.emplace(size, std::unique_ptr<TTF_Font, FontCloser>(f));
  return f;
}

Label set_text(const std::string& text, int x, int y, int size, Colour colour) {
  TextState& s = state();
  std::string key = text;
  key.push_back('\0');
  key += std::to_string(size) + ',' + std::to_string(colour.r) + ',' + std::to_string(colour.g) + ',' +
         std::to_string(colour.b);
  auto hit = s.index.find(key);
  if (hit != s.index.end()) {
    s.lru.splice(s.lru.begin(), s.lru, hit->second);
    const CachedLabel& c = *hit->second;
    return Label{c.img, Rect{x, y, c.img ? c.img->width() : 0, c.height}, c.full_width};
  }

  TTF_Font* f = font(size);
  const std::string plain = text.substr(0, text.find('\0'));
  CachedLabel c;
  c.key = key;
  c.height = TTF_FontHeight(f);
  int w = 0, h = 0;
  if (!plain.empty() && TTF_SizeUTF8(f, plain.c_str(), &w, &h) == 0) c.full_width = w;
  if (!plain.empty()) {
    std::string shown = plain;
    if (c.full_width > kMaxRenderWidth) shown = plain.substr(0, prefix_wider_than(f, plain, kMaxRenderWidth));
    SurfacePtr raw = adopt_surface(TTF_RenderUTF8_Blended(f, shown.c_str(), SDL_Color{colour.r, colour.g, colour.b, 255}));
    if (raw) {
      SurfacePtr conv = adopt_surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
      if (conv) {
        SDL_SetSurfaceBlendMode(conv.get(), SDL_BLENDMODE_BLEND);
        c.img = std::make_shared<const Picture>(Picture(std::move(conv)));
        c.height = c.img->height();
      }
    }
  }
  ++s.rendered;
  s.lru.push_front(std::move(c));
  s.index[key] = s.lru.begin();
  while (s.lru.size() > kCacheSize) {
    s.index.erase(s.lru.back().key);
    s.lru.pop_back();
  }
  const CachedLabel& front = s.lru.front();
  return Label{front.img, Rect{x, y, front.img ? front.img->width() : 0, front.height}, front.full_width};
}

void draw_label(SDL_Surface* dst, const Label& label) {
  if (label.img) label.img->draw(dst, label.rect.x, label.rect.y);
}

long labels_rendered() { return state().rendered; }

}  // namespace media
