#include "media/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "media/files.h"
#include "media/resample.h"

namespace media {
namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Where the bytes come from. Both kinds can start over: an interlaced picture
// may be read more than once.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; fewer only at the end or on a read error (then `failure` says which).
  virtual std::size_t read(unsigned char* to, std::size_t n) = 0;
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

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) {
    // Non-blocking open so a FIFO named like a picture cannot hang us.
    fd_ = open_for_reading(path);
    if (fd_ < 0) throw LoadError(std::strerror(errno));
    FileFacts f;
    if (!facts_of(fd_, f)) throw LoadError(std::strerror(errno));
    if (!f.regular) throw LoadError("not a regular file");
    stamp_ = FileStamp{f.dev, f.ino, f.size, f.mtime_ns};
  }
  ~FileSource() override {
    if (fd_ >= 0) close_file(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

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
    if (!rewind_file(fd_)) throw LoadError(std::strerror(errno));
    at_ = end_ = 0;
  }
  const FileStamp& stamp() const { return stamp_; }

 private:
  bool fill() {
    for (;;) {
      const long long n = read_some(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = "the file cannot be read";
      if (n <= 0) return false;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_ = -1;
  FileStamp stamp_;
  std::vector<unsigned char> buf_ = std::vector<unsigned char>(64 * 1024);
  std::size_t at_ = 0, end_ = 0;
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
  unsigned char b[33];
  if (src.read(b, sizeof b) != sizeof b || std::memcmp(b, kSignature, 8) != 0 || be32(b + 8) != 13 ||
      std::memcmp(b + 12, "IHDR", 4) != 0)
    throw LoadError(src.failure ? src.failure : "not a PNG picture");
  const std::uint32_t w = be32(b + 16), h = be32(b + 20);
  if (w == 0 || h == 0) throw LoadError("a PNG picture with no pixels");
  if (w > static_cast<std::uint32_t>(kMaxPngSide) || h > static_cast<std::uint32_t>(kMaxPngSide))
    throw LoadError("picture too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                    std::to_string(kMaxPngSide) + " a side)");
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
  PngRead(Source& src, const Header& h, bool interlace_handling) : s_(&err_) {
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
  [[noreturn]] void fail() const { throw LoadError(std::string("spoilt PNG picture (") + err_.text + ")"); }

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

// An interlaced picture of at most kMaxPixels: read once per band of full rows,
// each read laying the seven passes into the band's rows, which then go to the
// outputs in order, exactly as a plain picture's would.
void read_banded(Source& src, const Header& h, std::vector<RowReducer>& outs) {
  const std::size_t row_bytes = static_cast<std::size_t>(h.w) * 4;
  const int band = static_cast<int>(std::clamp<std::size_t>(kBandBytes / row_bytes, 1, static_cast<std::size_t>(h.h)));
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(band) * static_cast<std::size_t>(h.w));
  Row scratch(static_cast<std::size_t>(h.w));
  for (int y0 = 0; y0 < h.h; y0 += band) {
    const int y1 = std::min(h.h, y0 + band);
    if (y0 > 0) src.rewind();
    PngRead png(src, h, true);
    for (int pass = 0; pass < 7; ++pass) {
      for (int y = 0; y < h.h; ++y) {
        if (pass == 6 && y >= y1) break;  // the last pass holds nothing more for this band
        png.row(y >= y0 && y < y1 ? &rows[static_cast<std::size_t>(y - y0) * h.w] : scratch.data());
      }
    }
    for (int y = y0; y < y1; ++y)
      for (RowReducer& r : outs) r.push(&rows[static_cast<std::size_t>(y - y0) * h.w]);
  }
}

// For each source sample along an axis, the output samples it feeds and with
// what weight: the taps turned around.
struct Spread {
  std::vector<int> start;  // source j's entries are [start[j], start[j + 1])
  std::vector<int> out;
  std::vector<float> w;

  Spread(int src_n, int dst_n) : start(static_cast<std::size_t>(src_n) + 1, 0) {
    const std::vector<Taps> taps = axis_taps(src_n, dst_n);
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

// One output of a big interlaced picture, a band of its rows per read: each
// pass row is spread over the output columns it feeds, then added into the
// output rows it feeds. Sums come in another order than the plain filter's.
class PassAccumulator {
 public:
  PassAccumulator(const Header& h, Size dst)
      : dst_(dst), out_(make_picture(dst.w, dst.h)), rows_(h.h, dst.h), cols_(h.w, dst.w),
        part_(static_cast<std::size_t>(dst.w) * 4) {
    const std::size_t row_floats = static_cast<std::size_t>(dst.w) * 4;
    band_ = static_cast<int>(std::clamp<std::size_t>(kBandBytes / 2 / (row_floats * sizeof(float)), 1,
                                                     static_cast<std::size_t>(dst.h)));
  }
  int reads() const { return (dst_.h + band_ - 1) / band_; }
  void begin(int read) {
    y0_ = read * band_;
    y1_ = std::min(dst_.h, y0_ + band_);
    acc_.assign(static_cast<std::size_t>(std::max(0, y1_ - y0_)) * static_cast<std::size_t>(dst_.w) * 4, 0.0f);
  }
  // n pixels of pass `pass`, the pass's row that lies on source row y.
  void add(int y, int pass, const std::uint32_t* px, int n) {
    const auto ys = static_cast<std::size_t>(y);
    int first = rows_.start[ys], last = rows_.start[ys + 1];
    while (first < last && rows_.out[static_cast<std::size_t>(first)] < y0_) ++first;
    while (last > first && rows_.out[static_cast<std::size_t>(last) - 1] >= y1_) --last;
    if (first == last || n == 0) return;
    // The output columns this row feeds: from the first pixel's first to the last pixel's last.
    const auto x_first = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(0, pass));
    const auto x_last = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(n - 1, pass));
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
      const auto x = static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(i, pass));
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
      const float wy = rows_.w[static_cast<std::size_t>(e)];
      float* acc = &acc_[static_cast<std::size_t>(rows_.out[static_cast<std::size_t>(e)] - y0_) * dst_.w * 4];
      for (int k = x_lo * 4; k < (x_hi + 1) * 4; ++k) acc[k] += wy * part_[static_cast<std::size_t>(k)];
    }
  }
  void end() {
    auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    SDL_Surface* s = out_.surface();
    for (int y = y0_; y < y1_; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
      const float* acc = &acc_[static_cast<std::size_t>(y - y0_) * dst_.w * 4];
      for (int x = 0; x < dst_.w; ++x, acc += 4) {
        const std::uint32_t a = to8(acc[0]);
        const float un = a ? 255.0f / acc[0] : 0.0f;
        out[x] = a ? (a << 24) | (to8(acc[1] * un) << 16) | (to8(acc[2] * un) << 8) | to8(acc[3] * un) : 0;
      }
    }
  }
  Picture take() { return std::move(out_); }

 private:
  Size dst_;
  Picture out_;
  Spread rows_, cols_;
  std::vector<float> part_, acc_;
  int band_ = 1, y0_ = 0, y1_ = 0;
};

// An interlaced picture above kMaxPixels: the passes go straight into the
// outputs, one read per band of output rows (one read for the preview).
std::vector<Picture> read_passes(Source& src, const Header& h, const std::vector<Size>& sizes) {
  std::vector<PassAccumulator> outs;
  outs.reserve(sizes.size());
  int reads = 1;
  for (Size s : sizes) {
    outs.emplace_back(h, s);
    reads = std::max(reads, outs.back().reads());
  }
  Row row(static_cast<std::size_t>(h.w));
  for (int read = 0; read < reads; ++read) {
    if (read > 0) src.rewind();
    PngRead png(src, h, false);
    for (PassAccumulator& o : outs) o.begin(read);
    for (int pass = 0; pass < 7; ++pass) {
      const int n = static_cast<int>(PNG_PASS_COLS(static_cast<png_uint_32>(h.w), pass));
      const int rows = static_cast<int>(PNG_PASS_ROWS(static_cast<png_uint_32>(h.h), pass));
      if (n == 0 || rows == 0) continue;  // libpng skips an empty pass
      for (int i = 0; i < rows; ++i) {
        png.row(row.data());
        const int y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(i, pass));
        for (PassAccumulator& o : outs) o.add(y, pass, row.data(), n);
      }
    }
    for (PassAccumulator& o : outs) o.end();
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
  if (h.interlaced && static_cast<long long>(h.w) * h.h > kMaxPixels) {
    d.pictures = read_passes(src, h, want);
    return d;
  }
  std::vector<RowReducer> outs;
  outs.reserve(want.size());
  for (Size s : want) outs.emplace_back(h.w, h.h, s.w, s.h);
  if (h.interlaced)
    read_banded(src, h, outs);
  else
    read_plain(src, h, outs);
  for (RowReducer& r : outs) d.pictures.push_back(r.take());
  return d;
}

}  // namespace

FileStamp file_stamp(const std::string& path) {
  FileFacts f;
  if (!facts_of(path, f)) return FileStamp{};
  return FileStamp{f.dev, f.ino, f.size, f.mtime_ns};
}

DecodedPng decode_png(const std::string& path, const SizesFor& sizes) {
  try {
    FileSource src(path);
    DecodedPng d = decode(src, sizes);
    d.stamp = src.stamp();
    return d;
  } catch (const LoadError& e) {
    throw LoadError(path + ": " + e.what());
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
