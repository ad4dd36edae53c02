#pragma once
// The game's one resampling filter, fed a row at a time: a box filter where it
// shrinks, bilinear where it grows, on premultiplied alpha so transparent edges
// do not darken. `resized` hands it a whole picture; the PNG reader hands it
// rows as they are decoded, so a big picture never has to be whole in memory.
#include <cstdint>
#include <deque>
#include <vector>

#include "media/picture.h"

namespace media {

// One output sample along an axis: the source samples it draws on and their weights.
struct Taps {
  int first = 0;
  std::vector<float> w;
};
// The taps of each of dst_n samples made from src_n.
std::vector<Taps> axis_taps(int src_n, int dst_n);

// Reduces (or grows) a src_w x src_h picture to dst_w x dst_h, taking the
// source rows top to bottom, each as 32-bit ARGB (0xAARRGGBB). Every output
// pixel comes out as the whole-picture filter makes it: the vertical pass adds
// the rows up in the same order with the same weights, then the horizontal pass
// and the return to straight alpha. Holds at most two source-wide rows of
// floats when shrinking, one source row when growing, plus the output.
class RowReducer {
 public:
  // Throws LoadError when dst_w x dst_h is beyond the limits of a picture.
  RowReducer(int src_w, int src_h, int dst_w, int dst_h);

  // The next source row, src_w pixels.
  void push(const std::uint32_t* row);
  // The output, once all src_h rows were pushed.
  Picture take();

 private:
  struct Open {
    int y;
    std::vector<float> m;  // premultiplied planes of src_w: alpha, red, green, blue
  };
  void add(std::vector<float>& m, const std::uint32_t* row, float wk) const;
  void emit(int y, const std::vector<float>& m);
  int last_tap(int y) const;

  int src_w_, src_h_;
  Picture out_;
  bool copy_;   // same size: rows are copied as they are
  bool grows_;  // vertically: each output row from one or two neighbouring rows
  std::vector<Taps> vt_, ht_;
  int next_src_ = 0;  // the row push() takes next
  int next_out_ = 0;  // the first output row not opened yet
  std::deque<Open> open_;
  std::vector<std::vector<float>> spare_;
  std::vector<std::uint32_t> prev_;  // growing: the row before this one
  std::vector<float> mid_;           // growing: the row being made
};

}  // namespace media
