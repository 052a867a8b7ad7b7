// A damaged OpenEXR file of about 2 KB: a valid header for one uncompressed
// scan line of `width` half-float RGB pixels, whose only chunk says it holds
// 4 bytes. An OpenEXR reader that takes the chunk at its word reads the
// whole line (width x 6 bytes) from where the 4 bytes are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qmtest {

inline std::vector<uint8_t> damaged_exr(uint32_t width = 1 << 20) {
  std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  auto le32 = [&](uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
  };
  auto attr = [&](std::string_view name, std::string_view type, const std::vector<uint8_t>& value) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), type.begin(), type.end());
    b.push_back(0);
    le32(uint32_t(value.size()));
    b.insert(b.end(), value.begin(), value.end());
  };
  auto box = [](uint32_t x1, uint32_t y1) {
    std::vector<uint8_t> v(8, 0);
    for (uint32_t n : {x1, y1})
      for (int s = 0; s < 32; s += 8) v.push_back(uint8_t(n >> s));
    return v;
  };
  auto f32 = [](float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return std::vector<uint8_t>{uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  };
  std::vector<uint8_t> channels;
  for (char name : {'B', 'G', 'R'}) {
    channels.insert(channels.end(), {uint8_t(name), 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  }
  channels.push_back(0);
  attr("channels", "chlist", channels);
  attr("compression", "compression", {0});
  attr("dataWindow", "box2i", box(width - 1, 0));
  attr("displayWindow", "box2i", box(width - 1, 0));
  attr("lineOrder", "lineOrder", {0});
  attr("pixelAspectRatio", "float", f32(1));
  attr("screenWindowCenter", "v2f", {0, 0, 0, 0, 0, 0, 0, 0});
  attr("screenWindowWidth", "float", f32(1));
  // A comment pads the file to its usual size.
  attr("comment", "string", std::vector<uint8_t>(1600, 'x'));
  b.push_back(0);
  const uint64_t chunk_at = b.size() + 8;
  for (int s = 0; s < 64; s += 8) b.push_back(uint8_t(chunk_at >> s));
  le32(0);  // the line's y
  le32(4);  // its byte count
  b.insert(b.end(), {1, 2, 3, 4});
  return b;
}

}  // namespace qmtest
