// BMP, TGA and ICO: small containers written by hand.
#include <algorithm>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

// Low byte first whatever the machine's byte order, as all three formats require.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The file size has to fit the header's 32-bit field.
constexpr uint64_t kBmpMaxBytes = 0xFFFFFFFFull;

}  // namespace

EncodedBytes encode_bmp(const Picture& picture) {
  const bool alpha = picture.layout == PixelLayout::Rgba8;
  if (!alpha && picture.layout != PixelLayout::Rgb8) return std::unexpected(std::string("BMP: 8-bit RGB(A) expected"));
  const uint32_t bpp = alpha ? 32 : 24;
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 of data.
  const uint64_t row = (uint64_t(picture.width) * bpp + 31) / 32 * 4;
  // Alpha needs the longer version 4 header, which has room for the channel masks; plain RGB keeps
  // the 40-byte one.
  const uint32_t header = alpha ? 108 : 40;
  const uint64_t size = 14 + header + row * picture.height;
  if (size > kBmpMaxBytes || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF)
    return std::unexpected(std::string("BMP: picture too large"));
  std::vector<uint8_t> b;
  b.reserve(size_t(size));
  b.push_back('B');
  b.push_back('M');
  put32(b, uint32_t(size));
  put32(b, 0);
  put32(b, 14 + header);
  put32(b, header);
  put32(b, picture.width);
  put32(b, picture.height);  // positive: rows bottom to top
  put16(b, 1);
  put16(b, bpp);
  put32(b, alpha ? 3 : 0);  // BI_BITFIELDS : BI_RGB
  put32(b, uint32_t(row * picture.height));
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  if (alpha) {
    // Masks for red, green, blue and alpha in a little-endian word, matching the B, G, R, A byte
    // order written below.
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
    put32(b, 0xFF000000);
    put32(b, 0x73524742);  // 'sRGB'
    for (int i = 0; i < 12; ++i) put32(b, 0);  // endpoints and gamma, unused with sRGB
  }
  const uint32_t channels = alpha ? 4 : 3;
  // The test comes before the decrement, so the unsigned y runs from height - 1 down to 0 and an
  // empty picture is skipped.
  for (uint32_t y = picture.height; y-- > 0;) {
    const uint8_t* p = picture.data.data() + picture.row_bytes() * y;
    const size_t start = b.size();
    for (uint32_t x = 0; x < picture.width; ++x, p += channels) {
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
      if (alpha) b.push_back(p[3]);
    }
    b.resize(start + size_t(row), 0);
  }
  return b;
}

EncodedBytes encode_tga(const Picture& rgba8) {
  if (rgba8.layout != PixelLayout::Rgba8) return std::unexpected(std::string("TGA: RGBA 8-bit expected"));
  if (rgba8.width > 0xFFFF || rgba8.height > 0xFFFF)
    return std::unexpected(std::string("TGA: picture too large (65535 x 65535 at most)"));
  std::vector<uint8_t> b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // run-length true colour
  put16(b, rgba8.width);
  put16(b, rgba8.height);
  b.push_back(32);
  b.push_back(0x28);  // 8 alpha bits, top row first
  // Packs the pixel so that put32 writes B, G, R, A; the same word serves for comparing
  // neighbours.
  auto bgra = [](const uint8_t* p) { return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24; };
  auto put_pixel = [&](uint32_t v) { put32(b, v); };
  for (uint32_t y = 0; y < rgba8.height; ++y) {
    // Packets never cross a row, as the format recommends.
    const uint8_t* row = rgba8.data.data() + rgba8.row_bytes() * y;
    uint32_t x = 0;
    while (x < rgba8.width) {
      const uint32_t v = bgra(row + size_t(x) * 4);
      uint32_t run = 1;
      while (x + run < rgba8.width && run < 128 && bgra(row + size_t(x + run) * 4) == v) ++run;
      if (run >= 2) {
        // The high bit marks a run and the low seven hold its length less one, so 128 is the most:
        // a run of 5 gives 0x84.
        b.push_back(uint8_t(0x80 | (run - 1)));
        put_pixel(v);
        x += run;
        continue;
      }
      uint32_t raw = 1;
      while (x + raw < rgba8.width && raw < 128) {
        // A raw packet stops before a pixel that equals its successor, leaving it to start a run.
        // For A B C C it takes A and B with header 1, then C C becomes a run with header 0x81.
        const bool repeats = x + raw + 1 < rgba8.width &&
                             bgra(row + size_t(x + raw) * 4) == bgra(row + size_t(x + raw + 1) * 4);
        if (repeats) break;
        ++raw;
      }
      b.push_back(uint8_t(raw - 1));
      for (uint32_t i = 0; i < raw; ++i) put_pixel(bgra(row + size_t(x + i) * 4));
      x += raw;
    }
  }
  return b;
}

// Wraps a single PNG in an icon directory, so a PNG failure is passed on unchanged.
EncodedBytes encode_ico(const Picture& rgba8) {
  if (rgba8.layout != PixelLayout::Rgba8 || rgba8.width > 256 || rgba8.height > 256)
    return std::unexpected(std::string("ICO: RGBA 8-bit within 256 x 256 expected"));
  auto png = encode_png(rgba8);
  if (!png) return png;
  std::vector<uint8_t> b;
  put16(b, 0);
  put16(b, 1);  // icon
  put16(b, 1);  // one entry
  // The size fields are one byte wide, and 0 stands for 256.
  b.push_back(uint8_t(rgba8.width == 256 ? 0 : rgba8.width));
  b.push_back(uint8_t(rgba8.height == 256 ? 0 : rgba8.height));
  b.push_back(0);
  b.push_back(0);
  put16(b, 1);
  put16(b, 32);
  put32(b, uint32_t(png->size()));
  // Offset of the PNG data: the 6-byte directory header plus one 16-byte entry, 22 in all. It must
  // grow if entries are added.
  put32(b, 6 + 16);
  b.insert(b.end(), png->begin(), png->end());
  return b;
}

}  // namespace quillmoor
