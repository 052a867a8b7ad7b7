// Animations made to cost much from little: a large canvas and many frames
// of one pixel each, each frame disposed to the background. Written byte by
// byte; `broken_last` makes the last frame's picture data undecodable
// (whoever decodes it fails, whoever stops before it does not).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qmtest {

namespace hostile_detail {
inline void le(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void chunk(std::vector<uint8_t>& b, std::string_view type, const std::vector<uint8_t>& body) {
  b.insert(b.end(), type.begin(), type.end());
  le(b, uint32_t(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}
}  // namespace hostile_detail

// Frame i is one pixel at (2i mod width, 0), red and green in turn.
inline std::vector<uint8_t> hostile_webp(uint32_t width, uint32_t height, size_t frames, bool broken_last = false) {
  using namespace hostile_detail;
  // Lossless 1 x 1 pictures as libwebp writes them.
  const std::vector<uint8_t> red = {0x2f, 0, 0, 0, 0, 0x07, 0x50, 0x8f, 0x22, 0x17, 0xa5, 0xff, 0x81, 0x88, 0xe8, 0x7f, 0};
  const std::vector<uint8_t> green = {0x2f, 0, 0, 0, 0, 0x07, 0x50, 0xf3, 0x52, 0x14, 0xa5, 0xff, 0x81, 0x88, 0xe8, 0x7f, 0};
  std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
  std::vector<uint8_t> vp8x = {0x12, 0, 0, 0};  // alpha, animation
  le(vp8x, width - 1, 3);
  le(vp8x, height - 1, 3);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", {0, 0, 0, 0, 0, 0});
  for (size_t i = 0; i < frames; ++i) {
    std::vector<uint8_t> anmf;
    le(anmf, uint32_t((2 * i) % width) / 2, 3);
    le(anmf, 0, 3);
    le(anmf, 0, 3);  // 1 x 1
    le(anmf, 0, 3);
    le(anmf, 50, 3);       // 50 ms
    anmf.push_back(0x03);  // no blending, disposed to the background
    std::vector<uint8_t> picture = i % 2 ? green : red;
    if (broken_last && i + 1 == frames)
      for (size_t k = 5; k < picture.size(); ++k) picture[k] = 0xff;
    chunk(anmf, "VP8L", picture);
    chunk(body, "ANMF", anmf);
  }
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  le(file, uint32_t(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Frame i is one white pixel at (i mod width, 0) on a black screen, disposed
// by `disposal` (2: to the background, 3: to what was there before).
inline std::vector<uint8_t> hostile_gif(uint32_t width, uint32_t height, size_t frames, bool broken_last = false,
                                        uint8_t disposal = 2) {
  using namespace hostile_detail;
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  le(b, width, 2);
  le(b, height, 2);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour table
  for (size_t i = 0; i < frames; ++i) {
    b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2), 5, 0, 0, 0});  // 50 ms
    b.push_back(',');
    le(b, uint32_t(i % width), 2);
    le(b, 0, 2);
    le(b, 1, 2);
    le(b, 1, 2);
    b.push_back(0);
    // LZW with 2-bit codes: clear, 1, end; the broken one asks for code 7 first.
    if (broken_last && i + 1 == frames)
      b.insert(b.end(), {2, 2, 0x3C, 0x01, 0});
    else
      b.insert(b.end(), {2, 2, 0x4C, 0x01, 0});
  }
  b.push_back(';');
  return b;
}

}  // namespace qmtest
