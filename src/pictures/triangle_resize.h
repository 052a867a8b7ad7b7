// Shrinking RGBA pictures with the triangle (tent) filter, widened to the
// reduction so every source pixel counts. Colours are weighted by alpha, so
// transparent neighbours do not darken edges; the result is straight alpha.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pictures/picture.h"

namespace quillmoor {

// src holds sw x sh RGBA pixels; the result dw x dh. All sizes at least 1.
std::vector<uint8_t> resize_rgba_triangle(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);

// One shrink applied to many pictures of the same size (the frames of an
// animation): the filter taps are worked out once, and a picture that
// differs from the last one only inside a rectangle costs that rectangle.
class TriangleShrink {
 public:
  TriangleShrink(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);
  // The whole result.
  std::vector<uint8_t> shrink(const uint8_t* src) const;
  // dst holds the result of a source that equals src outside `changed`:
  // the output pixels that `changed` reaches are worked out again, the same
  // as shrink() would give them.
  void update(const uint8_t* src, uint8_t* dst, PixelRect changed) const;

  struct Taps {
    uint32_t first = 0;
    std::vector<float> weights;
  };

 private:
  // The output pixels [lo, hi) whose taps reach source pixels [from, to).
  static std::pair<uint32_t, uint32_t> reached(const std::vector<Taps>& taps, uint32_t from, uint32_t to);
  void work_out(const uint8_t* src, uint8_t* dst, uint32_t ox0, uint32_t ox1, uint32_t oy0, uint32_t oy1) const;

  uint32_t sw_, sh_, dw_, dh_;
  std::vector<Taps> across_, down_;
};

}  // namespace quillmoor
