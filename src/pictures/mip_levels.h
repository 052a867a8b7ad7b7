// The smaller levels of a picture drawn reduced (its mipmap chain), each half
// the one before, worked out on the thread that decoded it: the interface
// thread only hands them to the graphics card.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmoor {

struct MipLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // straight RGBA 8-bit, rows top to bottom
};

// Levels 1 .. n of a w x h RGBA picture, down to 1 x 1: each side is half
// the one before, rounded down, at least 1 (the sizes OpenGL gives them), and
// each pixel the mean of the 2 x 2 block it covers (a side of 1 keeps its
// one column or row). A 1 x 1 picture has none.
std::vector<MipLevel> mip_levels(const uint8_t* rgba, uint32_t w, uint32_t h);

// The next level of a w x h RGBA picture, as mip_levels makes it, written
// over the picture's own first bytes (each pixel is read before it is
// written over); w and h become its sides. No second buffer: a picture and
// its whole chain are never in memory at once.
void halve_in_place(uint8_t* rgba, uint32_t& w, uint32_t& h);

}  // namespace quillmoor
