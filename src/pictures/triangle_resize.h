// Shrinking RGBA pictures with the triangle (tent) filter, widened to the
// reduction so every source pixel counts. Colours are weighted by alpha, so
// transparent neighbours do not darken edges; the result is straight alpha.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmoor {

// src holds sw x sh RGBA pixels; the result dw x dh. All sizes at least 1.
std::vector<uint8_t> resize_rgba_triangle(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);

}  // namespace quillmoor
