// The embedded application image: the main window's icon and the icon of
// every viewer window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmoor {

struct AppImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // 8-bit RGBA rows, top first, no padding
};

// Nothing when the image cannot be decoded.
std::optional<AppImage> decode_embedded_image();

}  // namespace quillmoor
