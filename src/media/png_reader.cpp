#include "media/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <deque>

#include "media/files.h"
#include "media/resample.h"

namespace media {
namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The signature and the IHDR chunk: the first bytes of every PNG file.
constexpr std::size_t kHeaderBytes = 33;

// Where the bytes come from. Each decode reads its source once from the first
// byte to the last; the header is read first and then read again from the
// buffer, not from the file.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; fewer only at the end or on a read error (then `failure` says which).
  virtual std::size_t read(unsigned char* to, std::size_t n) = 0;
  // Back to the first byte; only right after the header was read.
  virtual void rewind() = 0;
  const char* failure = nullptr;
};

class MemorySource : public Source {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  std::size_t read(unsigned char* to, std::size_t n) override {
    n = std::min(n, size_ - at_);
    if (n) std::memcpy(to, data_ + at_, n);
    at_ += n;
    return n;
  }
  void rewind() override { at_ = 0; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A descriptor, closed however its owner's constructor ends.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) close_file(fd);
  }
};

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) {
    // Non-blocking open so a FIFO named like a picture cannot hang us.
    fd_.fd = open_for_reading(path);
    if (fd_.fd < 0)
      throw LoadError(std::strerror(errno), errno == ENOENT || errno == ENOTDIR ? LoadError::Cause::gone
                                                                                : LoadError::Cause::unreadable);
    FileFacts f;
    if (!facts_of(fd_.fd, f)) throw LoadError(std::strerror(errno), LoadError::Cause::unreadable);
    if (!f.regular) throw LoadError("not a regular file", LoadError::Cause::unreadable);
  }

  std::size_t read(unsigned char* to, std::size_t n) override {
    std::size_t got = 0;
    while (got < n) {
      if (at_ == end_ && !fill()) break;
      const std::size_t k = std::min(n - got, end_ - at_);
      std::memcpy(to + got, buf_.data() + at_, k);
      at_ += k;
      got += k;
    }
    return got;
  }
  void rewind() override {
    // The header lies in the first buffer, which is normally still there
    // (a read that gave fewer bytes than asked for left it in two).
    if (fills_ > 1) {
      if (!rewind_file(fd_.fd)) throw LoadError(std::strerror(errno), LoadError::Cause::unreadable);
      end_ = 0;
      fills_ = 0;
    }
    at_ = 0;
  }

 private:
  bool fill() {
    // The first read asks for the header alone: a file that is no PNG is read
    // no further than its first 33 bytes.
    const std::size_t want = fills_ == 0 ? std::min(kHeaderBytes, buf_.size()) : buf_.size();
    for (;;) {
      const long long n = read_some(fd_.fd, buf_.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = "the file cannot be read";
      if (n <= 0) return false;
      ++fills_;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  OwnedFd fd_;
  std::vector<unsigned char> buf_ = std::vector<unsigned char>(64 * 1024);
  std::size_t at_ = 0, end_ = 0;
  int fills_ = 0;
};

struct Header {
  int w = 0, h = 0;
  bool interlaced = false;
};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The signature and the IHDR chunk, the first 33 bytes of every PNG file.
Header read_header(Source& src) {
  unsigned char b[kHeaderBytes];
  if (src.read(b, sizeof b) != sizeof b || std::memcmp(b, kSignature, 8) != 0 || be32(b + 8) != 13 ||
      std::memcmp(b + 12, "IHDR", 4) != 0) {
    if (src.failure) throw LoadError(src.failure, LoadError::Cause::unreadable);
    throw LoadError("not a PNG picture", LoadError::Cause::not_png);
  }
  const std::uint32_t w = be32(b + 16), h = be32(b + 20);
  if (w == 0 || h == 0) throw LoadError("a PNG picture with no pixels", LoadError::Cause::not_png);
  if (w > static_cast<std::uint32_t>(kMaxPngSide) || h > static_cast<std::uint32_t>(kMaxPngSide))
    throw LoadError("picture too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                        std::to_string(kMaxPngSide) + " a side)",
                    LoadError::Cause::too_big);
  return Header{static_cast<int>(w), static_cast<int>(h), b[28] != 0};
}

// libpng reports errors by longjmp. Only the small functions below call into
// it, each with its own setjmp, and none holds anything that needs destroying
// when it jumps.
struct ErrorText {
  char text[160] = "";
};

void on_error(png_structp png, png_const_charp msg) {
  auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(e->text, sizeof e->text, "%s", msg);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, std::size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->read(data, n) != n) png_error(png, src->failure ? src->failure : "the file ends too early");
}

// Read the chunks before the pixels and ask for 8-bit BGRA rows, which are
// ARGB8888 words on this little-endian machine: palette and grey expanded,
// tRNS made alpha, 16-bit samples cut to their high byte (as SDL_image does,
// which made the game's pictures before), opaque alpha added where there is none.
bool start(png_structp png, png_infop info, bool interlace_handling) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_bgr(png);
  if (interlace_handling) (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool read_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

// One read of the file through libpng, from its first byte.
class PngRead {
 public:
  PngRead(Source& src, const Header& h, bool interlace_handling) : src_(&src), s_(&err_) {
    png_structp png = s_.png;
    png_infop info = s_.info;
    png_set_read_fn(png, &src, on_read);
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    // Text, colour profiles and the like play no part in the pixels: skip them unread.
    static const png_byte kSkipped[] = "iCCP\0tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0tIME\0pHYs\0hIST";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 9);
    if (!start(png, info, interlace_handling)) fail();
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(h.w) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(h.h) || png_get_rowbytes(png, info) != 4u * h.w)
      throw LoadError("the file changed while it was read");
  }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;

  // The next row: of the picture, or with libpng's interlace handling the next
  // row of the current pass laid into the full row `row` holds; without it, the
  // next row of the current pass, packed.
  void row(std::uint32_t* row) {
    if (!read_row(s_.png, reinterpret_cast<png_bytep>(row))) fail();
  }

 private:
  [[noreturn]] void fail() const {
    if (src_->failure) throw LoadError(src_->failure, LoadError::Cause::unreadable);
    throw LoadError(std::string("spoilt PNG picture (") + err_.text + ")", LoadError::Cause::not_png);
  }

  // The decoder's two structures, freed however the constructor above ends.
  struct Structs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit Structs(ErrorText* err) {
      png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, on_error, on_warning);
      if (png) info = png_create_info_struct(png);
      if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw LoadError("out of memory for the PNG decoder");
      }
    }
    ~Structs() { png_destroy_read_struct(&png, &info, nullptr); }
    Structs(const Structs&) = delete;
    Structs& operator=(const Structs&) = delete;
  };

  Source* src_;
  ErrorText err_;
  Structs s_;
};

using Row = std::vector<std::uint32_t>;

// A plain picture: one read, each row to every output as it comes.
void read_plain(Source& src, const Header& h, std::vector<RowReducer>& outs) {
  PngRead png(src, h, false);
  Row row(static_cast<std::size_t>(h.w));
  for (int y = 0; y < h.h; ++y) {
    png.row(row.data());
    for (RowReducer& r : outs) r.push(row.data());
  }
}

// A small interlaced picture: one read laying the seven passes into a buffer
// of the whole picture (at most kInterlacedWholeBytes), whose rows then go to
// the outputs in order, exactly as a plain picture's would.
void read_whole(Source& src, const Header& h, std::vector<RowReducer>& outs) {
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(h.h) * static_cast<std::size_t>(h.w));
  PngRead png(src, h, true);
  for (int pass = 0; pass < 7; ++pass)
    for (int y = 0; y < h.h; ++y) png.row(&rows[static_cast<std::size_t>(y) * h.w]);
  for (int y = 0; y < h.h; ++y)
    for (RowReducer& r : outs) r.push(&rows[static_cast<std::size_t>(y) * h.w]);
}

// For each source sample along an axis, the output samples it feeds and with
// what weight: the taps turned around.
struct Spread {
  std::vector<int> start;  // source j's entries are [start[j], start[j + 1])
  std::vector<int> out;
  std::vector<float> w;
  std::vector<int> last;  // the last source sample that output sample i draws on

  Spread(int src_n, int dst_n) : start(static_cast<std::size_t>(src_n) + 1, 0) {
    const std::vector<Taps> taps = axis_taps(src_n, dst_n);
    for (const Taps& t : taps) last.push_back(t.first + static_cast<int>(t.w.size()) - 1);
    for (const Taps& t : taps)
      for (std::size_t k = 0; k < t.w.size(); ++k) ++start[static_cast<std::size_t>(t.first) + k + 1];
    for (int j = 0; j < src_n; ++j) start[static_cast<std::size_t>(j) + 1] += start[static_cast<std::size_t>(j)];
    out.resize(static_cast<std::size_t>(start.back()));
    w.resize(out.size());
    std::vector<int> at(start.begin(), start.end() - 1);
    for (int i = 0; i < dst_n; ++i) {
      const Taps& t = taps[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < t.w.size(); ++k) {
        const auto e = static_cast<std::size_t>(at[static_cast<std::size_t>(t.first) + k]++);
        out[e] = i;
        w[e] = t.w[k];
      }
    }
  }
};

// Compact sums: a non-negative float in 16 bits (5 bits of exponent, 11 of
// mantissa, rounded to nearest), within 1 part in 4096 of the value. Sums here
// lie below 512; below 2^-22 they count as 0.
std::uint16_t pack16(float v) {
  std::uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  b += 1u << 11;  // round the 12 bits that go
  const int e = static_cast<int>(b >> 23) - 104;
  if (v <= 0 || e <= 0) return 0;
  if (e > 31) return 0xffff;
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(e) << 11) | ((b >> 12) & 0x7ff));
}

float unpack16(std::uint32_t c) {
  if (c == 0) return 0;
  const std::uint32_t b = (((c >> 11) + 104) << 23) | ((c & 0x7ff) << 12);
  float v = 0;
  std::memcpy(&v, &b, 4);
  return v;
}

// One output of a big interlaced picture, made in the one read of the file.
// The seven passes each cover the whole picture, so every output pixel takes
// sums from all of them: each pass row is spread over the output columns it
// feeds, then added, in floats, into the few output rows it feeds that are
// still open for this pass. When a pass has given an output row all it has
// for it, the row's sums (alpha and the premultiplied colours) go into a
// compact store of 16 bits a sum: half of it is the output picture's own
// pixels, half a buffer as large as the output. In the last pass (every odd
// row of the picture, in order) a finished row becomes its pixels. The sums
// come in another order than the plain filter's: within one step of 255.
class PassAccumulator {
 public:
  PassAccumulator(const Header& h, Size dst)
      : dst_(dst), out_(make_picture(dst.w, dst.h)), rows_(h.h, dst.h), cols_(h.w, dst.w),
        gb_(static_cast<std::size_t>(dst.w) * static_cast<std::size_t>(dst.h), 0u),
        done_(static_cast<std::size_t>(dst.h), 0), part_(static_cast<std::size_t>(dst.w) * 4) {
    for (int y = 0; y < dst.h; ++y) std::fill_n(ar(y), dst.w, 0u);
  }

  void begin_pass(int pass) {
    pass_ = pass;
    last_pass_ = pass == 6;
  }

  // n pixels of the current pass, its row that lies on source row y.
  void add(int y, const std::uint32_t* px, int n) {
    const auto ys = static_cast<std::size_t>(y);
    // Rows that no later row of this pass feeds are done with it.
    while (!open_.empty() && last_source_row(open_.front().y) < y) close_front();
    const int first = rows_.start[ys], last = rows_.start[ys + 1];
    if (first == last || n == 0) return;
    // The output columns this row feeds: from the first pixel's first to the last pixel's last.
    const auto x_first = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(0, pass_));
    const auto x_last = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(n - 1, pass_));
    int x_lo = 0, x_hi = dst_.w - 1;
    if (cols_.start[x_first] < cols_.start[x_first + 1] && cols_.start[x_last] < cols_.start[x_last + 1]) {
      x_lo = cols_.out[static_cast<std::size_t>(cols_.start[x_first])];
      x_hi = cols_.out[static_cast<std::size_t>(cols_.start[x_last + 1]) - 1];
    }
    std::fill(part_.begin() + x_lo * 4, part_.begin() + (x_hi + 1) * 4, 0.0f);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t p = px[i];
      const float a = static_cast<float>(p >> 24);
      if (a == 0) continue;
      const float r = static_cast<float>((p >> 16) & 0xff), g = static_cast<float>((p >> 8) & 0xff),
                  b = static_cast<float>(p & 0xff);
      const auto x = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(i, pass_));
      for (int e = cols_.start[x]; e < cols_.start[x + 1]; ++e) {
        const float wx = cols_.w[static_cast<std::size_t>(e)];
        const float pa = a / 255.0f * wx;
        float* q = &part_[static_cast<std::size_t>(cols_.out[static_cast<std::size_t>(e)]) * 4];
        q[0] += a * wx;
        q[1] += r * pa;
        q[2] += g * pa;
        q[3] += b * pa;
      }
    }
    for (int e = first; e < last; ++e) {
      const int out_y = rows_.out[static_cast<std::size_t>(e)];
      const float wy = rows_.w[static_cast<std::size_t>(e)];
      float* acc = open_row(out_y);
      for (int k = x_lo * 4; k < (x_hi + 1) * 4; ++k) acc[k] += wy * part_[static_cast<std::size_t>(k)];
    }
  }

  void end_pass() {
    while (!open_.empty()) close_front();
  }

  Picture take() {
    // Rows that the last pass fed nothing (a picture one row high, or a row
    // drawn from even rows only) are made from what the store holds.
    for (int y = 0; y < dst_.h; ++y)
      if (!done_[static_cast<std::size_t>(y)]) finish(y, nullptr);
    return std::move(out_);
  }

 private:
  struct Open {
    int y;
    std::vector<float> sums;  // dst_.w pixels of alpha, red, green, blue
  };

  // The store: per pixel, alpha and red in the output's own pixel, green and blue beside.
  std::uint32_t* ar(int y) {
    SDL_Surface* s = out_.surface();
    return reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
  }
  std::uint32_t* gb(int y) { return &gb_[static_cast<std::size_t>(y) * static_cast<std::size_t>(dst_.w)]; }

  int last_source_row(int out_y) const { return rows_.last[static_cast<std::size_t>(out_y)]; }

  float* open_row(int out_y) {
    for (Open& o : open_)
      if (o.y == out_y) return o.sums.data();
    std::vector<float> sums;
    if (!spare_.empty()) {
      sums = std::move(spare_.back());
      spare_.pop_back();
    }
    sums.assign(static_cast<std::size_t>(dst_.w) * 4, 0.0f);
    open_.push_back(Open{out_y, std::move(sums)});
    return open_.back().sums.data();
  }

  void close_front() {
    Open& o = open_.front();
    if (last_pass_)
      finish(o.y, o.sums.data());
    else
      store(o.y, o.sums.data());
    spare_.push_back(std::move(o.sums));
    open_.pop_front();
  }

  // Adds a pass's sums for row y into the store.
  void store(int y, const float* sums) {
    std::uint32_t* p = ar(y);
    std::uint32_t* q = gb(y);
    for (int x = 0; x < dst_.w; ++x, sums += 4) {
      if (sums[0] == 0 && sums[1] == 0 && sums[2] == 0 && sums[3] == 0) continue;
      p[x] = (std::uint32_t{pack16(unpack16(p[x] >> 16) + sums[0])} << 16) | pack16(unpack16(p[x] & 0xffff) + sums[1]);
      q[x] = (std::uint32_t{pack16(unpack16(q[x] >> 16) + sums[2])} << 16) | pack16(unpack16(q[x] & 0xffff) + sums[3]);
    }
  }

  // Row y's pixels from the store and the last pass's sums (none: nothing more).
  void finish(int y, const float* sums) {
    auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    std::uint32_t* p = ar(y);
    const std::uint32_t* q = gb(y);
    for (int x = 0; x < dst_.w; ++x) {
      float acc[4] = {unpack16(p[x] >> 16), unpack16(p[x] & 0xffff), unpack16(q[x] >> 16), unpack16(q[x] & 0xffff)};
      if (sums) {
        for (int c = 0; c < 4; ++c) acc[c] += sums[c];
        sums += 4;
      }
      const std::uint32_t a = to8(acc[0]);
      const float un = a ? 255.0f / acc[0] : 0.0f;
      p[x] = a ? (a << 24) | (to8(acc[1] * un) << 16) | (to8(acc[2] * un) << 8) | to8(acc[3] * un) : 0;
    }
    done_[static_cast<std::size_t>(y)] = 1;
  }

  Size dst_;
  Picture out_;
  Spread rows_, cols_;
  std::vector<std::uint32_t> gb_;
  std::vector<char> done_;
  std::vector<float> part_;
  std::deque<Open> open_;
  std::vector<std::vector<float>> spare_;
  int pass_ = 0;
  bool last_pass_ = false;
};

// A big interlaced picture: one read, the passes going straight into the outputs.
std::vector<Picture> read_passes(Source& src, const Header& h, const std::vector<Size>& sizes) {
  std::vector<PassAccumulator> outs;
  outs.reserve(sizes.size());
  for (Size s : sizes) outs.emplace_back(h, s);
  Row row(static_cast<std::size_t>(h.w));
  PngRead png(src, h, false);
  for (int pass = 0; pass < 7; ++pass) {
    const int n = static_cast<int>(PNG_PASS_COLS(static_cast<png_uint_32>(h.w), pass));
    const int rows = static_cast<int>(PNG_PASS_ROWS(static_cast<png_uint_32>(h.h), pass));
    if (n == 0 || rows == 0) continue;  // libpng skips an empty pass
    for (PassAccumulator& o : outs) o.begin_pass(pass);
    for (int i = 0; i < rows; ++i) {
      png.row(row.data());
      const int y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(i, pass));
      for (PassAccumulator& o : outs) o.add(y, row.data(), n);
    }
    for (PassAccumulator& o : outs) o.end_pass();
  }
  std::vector<Picture> pictures;
  for (PassAccumulator& o : outs) pictures.push_back(o.take());
  return pictures;
}

DecodedPng decode(Source& src, const SizesFor& sizes) {
  const Header h = read_header(src);
  src.rewind();
  DecodedPng d;
  d.natural = Size{h.w, h.h};
  const std::vector<Size> want = sizes(d.natural);
  const bool whole = static_cast<std::size_t>(h.w) * static_cast<std::size_t>(h.h) * 4 <= kInterlacedWholeBytes;
  if (h.interlaced && !whole) {
    d.pictures = read_passes(src, h, want);
    return d;
  }
  std::vector<RowReducer> outs;
  outs.reserve(want.size());
  for (Size s : want) outs.emplace_back(h.w, h.h, s.w, s.h);
  if (h.interlaced)
    read_whole(src, h, outs);
  else
    read_plain(src, h, outs);
  for (RowReducer& r : outs) d.pictures.push_back(r.take());
  return d;
}

}  // namespace

DecodedPng decode_png(const std::string& path, const SizesFor& sizes) {
  try {
    FileSource src(path);
    return decode(src, sizes);
  } catch (const LoadError& e) {
    throw LoadError(path + ": " + e.what(), e.cause());
  }
}

DecodedPng decode_png_bytes(const void* data, std::size_t size, const SizesFor& sizes) {
  MemorySource src(data, size);
  return decode(src, sizes);
}

Size bounded_size(Size n, long long max_pixels) {
  if (static_cast<long long>(n.w) * n.h <= max_pixels) return n;
  const double s = std::sqrt(static_cast<double>(max_pixels) / (static_cast<double>(n.w) * n.h));
  return Size{std::max(1, static_cast<int>(n.w * s)), std::max(1, static_cast<int>(n.h * s))};
}

}  // namespace media
