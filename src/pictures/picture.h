// A decoded still picture in the pixel layout its codec delivered, and the
// conversions every consumer needs (RGBA 8-bit for textures, labels).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// 16-bit samples are native-endian uint16_t, float samples native float.
enum class PixelLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

uint32_t layout_channels(PixelLayout layout);
uint32_t layout_sample_bytes(PixelLayout layout);
inline uint32_t layout_pixel_bytes(PixelLayout layout) { return layout_channels(layout) * layout_sample_bytes(layout); }
// The French-only labels the information panel shows.
std::string_view layout_label(PixelLayout layout);

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  std::vector<uint8_t> data;  // rows top to bottom, no padding

  size_t row_bytes() const { return size_t(width) * layout_pixel_bytes(layout); }
};
using PictureResult = std::expected<Picture, std::string>;

// A rectangle of pixels: [x, x + width) x [y, y + height).
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
// The smallest rectangle holding both (an empty one adds nothing).
PixelRect rect_union(PixelRect a, PixelRect b);

// Sizes a fresh pixel buffer. A large one is put on huge pages before it is
// first written: filling 100 MB page by page costs more than decoding it.
void size_pixel_buffer(std::vector<uint8_t>& data, size_t bytes);
// The same room without the zero fill, for a decoder that appends every byte
// itself (resize would write the whole buffer once more before it does).
void reserve_pixel_buffer(std::vector<uint8_t>& data, size_t bytes);

// Straight RGBA 8-bit; 16-bit samples are rounded, floats clamped to 0..1.
std::vector<uint8_t> to_rgba8(const Picture& picture);
Picture to_rgba8_picture(Picture picture);

}  // namespace quillmoor
