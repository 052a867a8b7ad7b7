/*
 * Halves RGBA pictures by averaging 2 x 2 blocks, either into a chain of new levels or over the
 * source's own bytes. Both routes share the same averaging and size rule, and need sides of at
 * least 1.
 */
#include "pictures/mip_levels.h"

#include <algorithm>
#include <cstddef>

namespace quillmoor {

namespace {

// dst may be src: each destination byte lies at or before every source byte
// still to be read.
void halve(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst_rgba, uint32_t ow, uint32_t oh) {
  const size_t stride = size_t(sw) * 4;
  for (uint32_t y = 0; y < oh; ++y) {
    const uint8_t* row0 = src + size_t(std::min(2 * y, sh - 1)) * stride;
    const uint8_t* row1 = src + size_t(std::min(2 * y + 1, sh - 1)) * stride;
    uint8_t* dst = dst_rgba + size_t(y) * ow * 4;
    for (uint32_t x = 0; x < ow; ++x) {
      // A side of 5 gives 2 outputs, from columns 0-1 and 2-3, leaving column 4 out; a side of 1
      // reads column 0 twice.
      const size_t a = size_t(std::min(2 * x, sw - 1)) * 4, b = size_t(std::min(2 * x + 1, sw - 1)) * 4;
      for (size_t c = 0; c < 4; ++c)
        dst[size_t(x) * 4 + c] = uint8_t((unsigned(row0[a + c]) + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
    }
  }
}

MipLevel half_of(const uint8_t* src, uint32_t sw, uint32_t sh) {
  MipLevel out;
  out.width = std::max<uint32_t>(sw / 2, 1);
  out.height = std::max<uint32_t>(sh / 2, 1);
  out.rgba.resize(size_t(out.width) * out.height * 4);
  halve(src, sw, sh, out.rgba.data(), out.width, out.height);
  return out;
}

}  // namespace

std::vector<MipLevel> mip_levels(const uint8_t* rgba, uint32_t w, uint32_t h) {
  std::vector<MipLevel> levels;
  const uint8_t* src = rgba;
  while (w > 1 || h > 1) {
    levels.push_back(half_of(src, w, h));
    // The next pass reads this buffer before push_back can move the levels.
    src = levels.back().rgba.data();
    w = levels.back().width;
    h = levels.back().height;
  }
  return levels;
}

void halve_in_place(uint8_t* rgba, uint32_t& w, uint32_t& h) {
  // The buffer keeps its length; only the first ow * oh * 4 bytes are meaningful afterwards.
  const uint32_t ow = std::max<uint32_t>(w / 2, 1), oh = std::max<uint32_t>(h / 2, 1);
  halve(rgba, w, h, rgba, ow, oh);
  w = ow;
  h = oh;
}

}  // namespace quillmoor
