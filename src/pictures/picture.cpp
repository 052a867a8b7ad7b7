/*
 * Describes pixel layouts, prepares pixel buffers, converts pictures to RGBA 8-bit and joins
 * rectangles. A conversion picks its template by sample size, then expands each pixel by channel
 * count: grey is repeated into three channels and a missing alpha becomes 255.
 */
#include "pictures/picture.h"

#include "platform/memory_advice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmoor {

uint32_t layout_channels(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: case PixelLayout::L16: return 1;
    case PixelLayout::La8: case PixelLayout::La16: return 2;
    case PixelLayout::Rgb8: case PixelLayout::Rgb16: case PixelLayout::Rgb32F: return 3;
    case PixelLayout::Rgba8: case PixelLayout::Rgba16: case PixelLayout::Rgba32F: return 4;
  }
  // Reached only by a value outside the enum, since every layout is handled above.
  return 4;
}

uint32_t layout_sample_bytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: case PixelLayout::La8: case PixelLayout::Rgb8: case PixelLayout::Rgba8: return 1;
    case PixelLayout::L16: case PixelLayout::La16: case PixelLayout::Rgb16: case PixelLayout::Rgba16: return 2;
    case PixelLayout::Rgb32F: case PixelLayout::Rgba32F: return 4;
  }
  return 1;
}

std::string_view layout_label(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: return "Niveaux de gris 8 bits";
    case PixelLayout::La8: return "Niveaux de gris + alpha 8 bits";
    case PixelLayout::Rgb8: return "RGB 8 bits";
    case PixelLayout::Rgba8: return "RGBA 8 bits";
    case PixelLayout::L16: return "Niveaux de gris 16 bits";
    case PixelLayout::La16: return "Niveaux de gris + alpha 16 bits";
    case PixelLayout::Rgb16: return "RGB 16 bits";
    case PixelLayout::Rgba16: return "RGBA 16 bits";
    case PixelLayout::Rgb32F: return "RGB 32 bits flottant";
    case PixelLayout::Rgba32F: return "RGBA 32 bits flottant";
  }
  return "";
}

namespace {

template <class T>
uint8_t to_byte(T v);
template <>
uint8_t to_byte(uint8_t v) { return v; }
// Adding half the divisor rounds to nearest: 128 gives 0 and 129 gives 1. The largest product,
// 65535 * 255, fits easily in 32 bits.
template <>
uint8_t to_byte(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }
template <>
uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  // Here v lies strictly between 0 and 1, so the result fits a byte; 0.5 gives 127.5, which rounds
  // to 128.
  return uint8_t(std::lround(v * 255.0f));
}

// out must already hold four bytes per pixel, and p.data a full set of samples of type T.
template <class T>
void convert(const Picture& p, std::vector<uint8_t>& out) {
  const uint32_t ch = layout_channels(p.layout);
  const size_t count = size_t(p.width) * p.height;
  const auto* src = reinterpret_cast<const T*>(p.data.data());
  for (size_t i = 0; i < count; ++i, src += ch) {
    uint8_t* d = &out[i * 4];
    switch (ch) {
      case 1: d[0] = d[1] = d[2] = to_byte(src[0]); d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = to_byte(src[0]); d[3] = to_byte(src[1]); break;
      case 3: d[0] = to_byte(src[0]); d[1] = to_byte(src[1]); d[2] = to_byte(src[2]); d[3] = 255; break;
      default: for (int c = 0; c < 4; ++c) d[c] = to_byte(src[c]); break;
    }
  }
}

}  // namespace

// Only the capacity changes, never the size. The advice is given after the allocation, when the
// address is known, and before anything new is written; a buffer that already has the room is left
// alone.
void reserve_pixel_buffer(std::vector<uint8_t>& data, size_t bytes) {
  constexpr size_t kLarge = size_t(8) << 20;
  if (bytes >= kLarge && data.capacity() < bytes) {
    data.reserve(bytes);
    platform::prepare_large_buffer(data.data(), data.capacity());
  } else {
    data.reserve(bytes);
  }
}

void size_pixel_buffer(std::vector<uint8_t>& data, size_t bytes) {
  // Reserving first means resize fills memory that is already prepared and does not allocate
  // again.
  reserve_pixel_buffer(data, bytes);
  data.resize(bytes);
}

std::vector<uint8_t> to_rgba8(const Picture& p) {
  if (p.layout == PixelLayout::Rgba8) return p.data;
  std::vector<uint8_t> out;
  size_pixel_buffer(out, size_t(p.width) * p.height * 4);
  switch (layout_sample_bytes(p.layout)) {
    case 1: convert<uint8_t>(p, out); break;
    case 2: convert<uint16_t>(p, out); break;
    default: convert<float>(p, out); break;
  }
  return out;
}

// Taken by value, so a picture already in RGBA 8-bit is moved out without copying its pixels if
// the caller moved it in.
Picture to_rgba8_picture(Picture picture) {
  if (picture.layout == PixelLayout::Rgba8) return picture;
  Picture out{picture.width, picture.height, PixelLayout::Rgba8, to_rgba8(picture)};
  return out;
}

PixelRect rect_union(PixelRect a, PixelRect b) {
  if (a.width == 0 || a.height == 0) return b;
  if (b.width == 0 || b.height == 0) return a;
  // Ends are computed in 64 bits because x + width can pass the 32-bit limit. Spans 2 to 5 and 10
  // to 14 give x = 2 and width 12; a side too long for 32 bits is capped.
  const uint64_t x1 = std::max(uint64_t(a.x) + a.width, uint64_t(b.x) + b.width);
  const uint64_t y1 = std::max(uint64_t(a.y) + a.height, uint64_t(b.y) + b.height);
  const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, uint32_t(std::min<uint64_t>(x1 - x, UINT32_MAX)), uint32_t(std::min<uint64_t>(y1 - y, UINT32_MAX))};
}

}  // namespace quillmoor
