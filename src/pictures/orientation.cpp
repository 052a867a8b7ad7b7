/*
 * Reorders a picture's pixels for an EXIF orientation by finding the source of each output pixel
 * and copying it whole, whatever its layout. A second buffer keeps the source intact until the
 * last copy.
 */
#include "pictures/orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillmoor {

Picture apply_exif_orientation(Picture p, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return p;
  const size_t px = layout_pixel_bytes(p.layout);
  const uint32_t w = p.width, h = p.height;
  // Values 5 to 8 exchange rows and columns, so the sides swap.
  const bool turned = orientation >= 5;
  const uint32_t ow = turned ? h : w, oh = turned ? w : h;
  std::vector<uint8_t> out;
  size_pixel_buffer(out, p.data.size());
  // For each output pixel, the source pixel it shows.
  for (uint32_t y = 0; y < oh; ++y) {
    uint8_t* dst = &out[size_t(y) * ow * px];
    for (uint32_t x = 0; x < ow; ++x, dst += px) {
      uint32_t sx = x, sy = y;
      // For orientation 6 on a 3 x 2 picture, output (0, 0) takes source (0, 1): the bottom left
      // corner moves to the top left.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;                  // transpose
        case 6: sx = y, sy = h - 1 - x; break;          // 90 clockwise
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // transverse
        case 8: sx = w - 1 - y, sy = x; break;          // 270 clockwise
      }
      std::memcpy(dst, &p.data[(size_t(sy) * w + sx) * px], px);
    }
  }
  p.width = ow;
  p.height = oh;
  p.data = std::move(out);
  return p;
}

}  // namespace quillmoor
