// ZSoft PCX: run-length coded planes of 1, 2, 4 or 8 bits, with the EGA
// palette of the header or the 256-colour palette at the end.
#include <algorithm>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

// Decodes a PCX file to RGB 8-bit rows. The header gives the depth, plane count, corners and bytes
// per plane row; combinations other than the supported ones are refused. Each scanline is first
// unpacked whole, with its planes one after another, and then turned into pixels, directly for
// three 8-bit planes and through the palette otherwise.
StillResult decode_pcx(std::span<const uint8_t> data) {
  if (data.size() < 128 || data[0] != 0x0A || data[2] != 1) return std::unexpected(invalid_image_text("PCX"));
  ByteReader r(data, 3);
  const uint8_t bits = r.u8();
  const uint16_t x0 = r.le16(), y0 = r.le16(), x1 = r.le16(), y1 = r.le16();
  const uint8_t planes = data[65];
  const uint32_t line_bytes = ByteReader(data, 66).le16();
  if (x1 < x0 || y1 < y0) return std::unexpected(invalid_image_text("PCX"));
  // The corners are inclusive: 0 to 319 is 320 pixels.
  const uint64_t w = uint64_t(x1) - x0 + 1, h = uint64_t(y1) - y0 + 1;
  const bool supported = (bits == 8 && (planes == 1 || planes == 3)) || (bits == 1 && (planes == 1 || planes == 4)) ||
                         ((bits == 2 || bits == 4) && planes == 1);
  // A plane row must hold w pixels, or the lookups below would leave it: 10 pixels of 4 bits need
  // at least 5 bytes.
  if (!supported || line_bytes * 8ull < w * bits) return std::unexpected(invalid_image_text("PCX"));
  const uint64_t scan = uint64_t(line_bytes) * planes;
  // A run takes two bytes for at most 63.
  if (auto ok = check_declared_size(w, h, scan * h / 32, data.size() - 128); !ok) return std::unexpected(ok.error());

  std::array<std::array<uint8_t, 3>, 256> palette{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) palette[size_t(i)][size_t(c)] = data[16 + i * 3 + c];
  if (bits == 1 && planes == 1) palette[0] = {0, 0, 0}, palette[1] = {255, 255, 255};
  if (bits == 8 && planes == 1) {
    if (data.size() < 128 + 769 || data[data.size() - 769] != 0x0C) return std::unexpected(truncated_image_text());
    for (size_t i = 0; i < 256; ++i)
      for (size_t c = 0; c < 3; ++c) palette[i][c] = data[data.size() - 768 + i * 3 + c];
  }
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h), p.layout = PixelLayout::Rgb8;
  p.data.resize(size_t(w * h) * 3);
  std::vector<uint8_t> line(scan);
  ByteReader in(data, 128);
  for (uint64_t y = 0; y < h; ++y) {
    for (size_t i = 0; i < scan;) {
      uint8_t b = in.u8();
      size_t n = 1;
      // Two set top bits mark a run with its count in the low six: 0xC5 0x07 gives five 7s. A
      // literal of 0xC0 or more therefore needs a run of one.
      if ((b & 0xC0) == 0xC0) {
        n = b & 0x3F;
        b = in.u8();
      }
      // Also ends the loop on zero-count runs, which don't advance i but do use up input.
      if (!in.ok()) return std::unexpected(truncated_image_text());
      for (; n > 0 && i < scan; --n) line[i++] = b;
    }
    uint8_t* out = &p.data[size_t(y * w) * 3];
    for (uint64_t x = 0; x < w; ++x, out += 3) {
      if (bits == 8 && planes == 3) {
        for (int c = 0; c < 3; ++c) out[c] = line[size_t(c) * line_bytes + x];
        continue;
      }
      uint32_t index = 0;
      if (planes == 4) {
        // Each plane gives one bit of the index, plane 0 the lowest: bits 1, 0, 1, 0 give 5.
        for (uint32_t pl = 0; pl < 4; ++pl) index |= ((line[pl * line_bytes + x / 8] >> (7 - x % 8)) & 1u) << pl;
      } else {
        const uint32_t per = 8 / bits;
        // The leftmost pixel sits in the highest bits. With 2 bits, x = 5 is in byte 1, shifted
        // right by 8 - 2 * 2 = 4 and masked with 3.
        index = (line[x / per] >> (8 - bits * (1 + x % per))) & ((1u << bits) - 1);
      }
      std::memcpy(out, palette[index].data(), 3);
    }
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
