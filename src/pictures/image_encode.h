// Encoders of the conversion's output formats. Each takes a picture in the
// layout the format stores and gives the whole file in memory, or the
// encoder's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "pictures/picture.h"

namespace quillmoor {

using EncodedBytes = std::expected<std::vector<uint8_t>, std::string>;

bool layout_has_alpha(PixelLayout layout);
bool layout_is_16bit(PixelLayout layout);  // L16, La16, Rgb16, Rgba16

// Straight RGBA 8-bit with every pixel laid over white, rounded: the pixels
// of a JPEG (alpha then dropped).
Picture flatten_onto_white(Picture picture);
// RGBA 8-bit with alpha, RGB 8-bit without; 16-bit pictures too when
// keep_16bit is false.
Picture to_8bit_keeping_alpha(Picture picture, bool keep_16bit = false);
Picture drop_alpha(Picture rgba8);

// quality 1..100 (clamped), 4:2:0 chroma; Rgb8 input.
EncodedBytes encode_jpeg(const Picture& rgb8, uint8_t quality);
// Best compression, adaptive filters; Rgb8, Rgba8 or any 16-bit layout.
EncodedBytes encode_png(const Picture& picture);
// Lossless; Rgb8 or Rgba8.
EncodedBytes encode_webp_lossless(const Picture& picture);
// AV1 still at encoder speed 6; Rgba8.
EncodedBytes encode_avif(const Picture& rgba8, uint8_t quality);
// Uncompressed strips; Rgb8, Rgba8 or any 16-bit layout.
EncodedBytes encode_tiff(const Picture& picture);
// 24-bit for Rgb8, 32-bit with an alpha mask (V4 header) for Rgba8.
EncodedBytes encode_bmp(const Picture& picture);
// One frame, no loop; 256 colours at most, alpha below 128 transparent; Rgba8.
EncodedBytes encode_gif(const Picture& rgba8);
// Run-length encoded, 32-bit, top row first; Rgba8.
EncodedBytes encode_tga(const Picture& rgba8);
// One PNG entry; Rgba8 within 256 x 256.
EncodedBytes encode_ico(const Picture& rgba8);

// Lanczos 3 down to the largest size within 256 x 256, aspect kept; a picture
// that fits keeps its size. Then RGBA 8-bit.
Picture reduce_for_ico(Picture picture);

}  // namespace quillmoor
