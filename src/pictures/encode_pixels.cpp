/*
 * Brings pictures into the pixel layouts that encoders ask for. Alpha can be kept, blended into
 * white or cut off, 16-bit samples can pass through untouched, and large pictures can be shrunk to
 * icon size. Most steps go through RGBA 8-bit first, and drop_alpha relies on that: it reads four
 * bytes a pixel without checking the layout.
 */
#include <algorithm>
#include <cmath>

#include "pictures/image_encode.h"
#include "pictures/lanczos_resize.h"

namespace quillmoor {

bool layout_has_alpha(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::La8: case PixelLayout::Rgba8: case PixelLayout::La16: case PixelLayout::Rgba16:
    case PixelLayout::Rgba32F: return true;
    default: return false;
  }
}

bool layout_is_16bit(PixelLayout layout) {
  return layout == PixelLayout::L16 || layout == PixelLayout::La16 || layout == PixelLayout::Rgb16 ||
         layout == PixelLayout::Rgba16;
}

// The result is opaque but still has four channels; drop_alpha makes it RGB.
Picture flatten_onto_white(Picture picture) {
  Picture rgba = to_rgba8_picture(std::move(picture));
  uint8_t* p = rgba.data.data();
  for (size_t i = 0, n = size_t(rgba.width) * rgba.height; i < n; ++i, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    // Adding 127 rounds to nearest: value 1 at alpha 128 gives (128 + 32385 + 127) / 255 = 128,
    // where plain division gives 127. Alpha 0 gives pure white.
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255);
    p[3] = 255;
  }
  return rgba;
}

Picture drop_alpha(Picture rgba8) {
  Picture rgb{rgba8.width, rgba8.height, PixelLayout::Rgb8, {}};
  const size_t n = size_t(rgba8.width) * rgba8.height;
  rgb.data.resize(n * 3);
  const uint8_t* in = rgba8.data.data();
  uint8_t* out = rgb.data.data();
  for (size_t i = 0; i < n; ++i, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
  return rgb;
}

Picture to_8bit_keeping_alpha(Picture picture, bool keep_16bit) {
  if (keep_16bit && layout_is_16bit(picture.layout)) return picture;
  if (picture.layout == PixelLayout::Rgb8) return picture;
  const bool alpha = layout_has_alpha(picture.layout);
  Picture rgba = to_rgba8_picture(std::move(picture));
  return alpha ? std::move(rgba) : drop_alpha(std::move(rgba));
}

Picture reduce_for_ico(Picture picture) {
  if (picture.width > 256 || picture.height > 256) {
    // The smaller factor makes both sides fit: 1000 x 400 scales by 0.256 to 256 x 102. For 1000 x
    // 1 the height rounds to 0, hence the minimum of 1.
    const double f = std::min(256.0 / picture.width, 256.0 / picture.height);
    const uint32_t w = uint32_t(std::max(1.0, std::round(picture.width * f)));
    const uint32_t h = uint32_t(std::max(1.0, std::round(picture.height * f)));
    picture = resize_lanczos3(picture, w, h);
  }
  return to_rgba8_picture(std::move(picture));
}

}  // namespace quillmoor
