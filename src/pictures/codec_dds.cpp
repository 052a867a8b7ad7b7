// DirectDraw Surface: the first level of an uncompressed RGB(A) surface or
// of a DXT1, DXT3 or DXT5 (BC1 to BC3) surface.
#include <algorithm>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// Decodes the first level of a DDS surface into 8-bit RGBA. decode_dds reads the fixed header,
// settles on block-compressed or plain pixels, and checks the size against the bytes present
// before it allocates. Compressed blocks go through colour_block first and have their alpha
// replaced afterwards for DXT3 and DXT5; plain pixels are unpacked with the header's channel
// masks.
std::string dds_invalid() { return invalid_image_text("DDS"); }

// Multiplying by 255 and dividing by the field's maximum maps both ends exactly: 31 becomes 255,
// and 16 becomes 131.
void colour565(uint16_t v, uint8_t* out) {
  out[0] = uint8_t(((v >> 11) & 31) * 255 / 31);
  out[1] = uint8_t(((v >> 5) & 63) * 255 / 63);
  out[2] = uint8_t((v & 31) * 255 / 31);
  out[3] = 255;
}

// A BC1 colour block into 16 R G B A pixels; `four` forces the four-colour mode.
void colour_block(const uint8_t* b, bool four, uint8_t out[16][4]) {
  const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
  uint8_t c[4][4];
  colour565(c0, c[0]);
  colour565(c1, c[1]);
  // The order of the two endpoints selects the mode. DXT3 and DXT5 carry alpha separately, so
  // their caller forces four colours whatever the order.
  if (c0 > c1 || four) {
    for (int k = 0; k < 3; ++k) {
      // The added colours lie at one and two thirds: endpoints 255 and 0 give 170 and 85.
      c[2][k] = uint8_t((2 * c[0][k] + c[1][k]) / 3);
      c[3][k] = uint8_t((c[0][k] + 2 * c[1][k]) / 3);
    }
    c[2][3] = c[3][3] = 255;
  } else {
    for (int k = 0; k < 3; ++k) c[2][k] = uint8_t((c[0][k] + c[1][k]) / 2);
    c[2][3] = 255;
    // In three-colour mode index 3 means transparent black.
    c[3][0] = c[3][1] = c[3][2] = c[3][3] = 0;
  }
  const uint32_t bits = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  // Two bits a pixel, the first pixel lowest. All four bytes are copied, so separate alpha has to
  // be written after this.
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], c[(bits >> (2 * i)) & 3], 4);
}

// Replaces only the alpha bytes. If the first endpoint is larger, six values lie between them: 255
// and 0 give 218 first. Otherwise there are four, and the last two entries are fixed at 0 and 255.
void alpha_block_bc3(const uint8_t* b, uint8_t out[16][4]) {
  uint8_t a[8] = {b[0], b[1]};
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
    a[6] = 0, a[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
  // The 16 three-bit indices fill exactly the 48 bits gathered above, lowest first.
  for (int i = 0; i < 16; ++i) out[i][3] = a[(bits >> (3 * i)) & 7];
}

// __builtin_ctz is undefined for zero, hence the test.
uint32_t mask_shift(uint32_t m) { return m ? uint32_t(__builtin_ctz(m)) : 0; }
uint8_t masked(uint32_t v, uint32_t m) {
  if (!m) return 255;
  const uint32_t max = m >> mask_shift(m);
  return uint8_t(uint64_t((v & m) >> mask_shift(m)) * 255 / max);
}

}  // namespace

StillResult decode_dds(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "DDS ")) return std::unexpected(dds_invalid());
  ByteReader r(data, 4);
  if (r.le32() != 124) return std::unexpected(dds_invalid());
  r.skip(4);
  // The header stores height before width.
  const uint64_t h = r.le32(), w = r.le32();
  r.seek(4 + 72);
  r.skip(4);  // pixel format size
  const uint32_t pf_flags = r.le32();
  const std::span<const uint8_t> fourcc = r.bytes(4);
  const uint32_t bit_count = r.le32(), rm = r.le32(), gm = r.le32(), bm = r.le32(), am = r.le32();
  if (!r.ok()) return std::unexpected(truncated_image_text());
  const size_t at = 128;
  int dxt = 0;
  if (pf_flags & 4) {
    const std::string_view cc(reinterpret_cast<const char*>(fourcc.data()), 4);
    dxt = cc == "DXT1" ? 1 : (cc == "DXT2" || cc == "DXT3") ? 3 : (cc == "DXT4" || cc == "DXT5") ? 5 : 0;
    if (!dxt) return std::unexpected(dds_invalid());
  } else if (!(pf_flags & 0x40) || (bit_count != 16 && bit_count != 24 && bit_count != 32)) {
    return std::unexpected(dds_invalid());
  }
  // Partial blocks count as whole: a 5 x 5 surface has 2 x 2 blocks, 32 bytes in DXT1.
  const uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  const uint64_t needed = dxt ? bw * bh * (dxt == 1 ? 8 : 16) : w * h * (bit_count / 8);
  if (auto ok = check_declared_size(w, h, needed, data.size() > at ? data.size() - at : 0); !ok)
    return std::unexpected(ok.error());
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h), p.layout = PixelLayout::Rgba8;
  p.data.resize(size_t(w * h) * 4);
  if (dxt) {
    const uint32_t block = dxt == 1 ? 8 : 16;
    uint8_t px[16][4];
    for (uint64_t by = 0; by < bh; ++by)
      for (uint64_t bx = 0; bx < bw; ++bx) {
        const uint8_t* b = &data[at + size_t((by * bw + bx) * block)];
        // In 16-byte blocks the alpha comes first and the colours start at byte 8.
        colour_block(b + (dxt == 1 ? 0 : 8), dxt != 1, px);
        // Four bits a pixel, low half first; times 17 takes 15 to 255.
        if (dxt == 3)
          for (int i = 0; i < 16; ++i) px[i][3] = uint8_t(((b[i / 2] >> (4 * (i % 2))) & 15) * 17);
        if (dxt == 5) alpha_block_bc3(b, px);
        for (int i = 0; i < 16; ++i) {
          const uint64_t x = bx * 4 + uint64_t(i % 4), y = by * 4 + uint64_t(i / 4);
          // Blocks at the right and bottom edges may reach past the picture; those pixels are
          // dropped.
          if (x < w && y < h) std::memcpy(&p.data[size_t((y * w + x) * 4)], px[i], 4);
        }
      }
  } else {
    const uint32_t bytes = bit_count / 8;
    // The alpha mask counts only when the flag announces it; otherwise pixels are opaque.
    const bool alpha = (pf_flags & 1) && am;
    for (size_t i = 0; i < size_t(w * h); ++i) {
      uint32_t v = 0;
      // Rows are read as tightly packed, with no padding between them, and each pixel is assembled
      // little-endian.
      for (uint32_t k = 0; k < bytes; ++k) v |= uint32_t(data[at + i * bytes + k]) << (8 * k);
      uint8_t* d = &p.data[i * 4];
      d[0] = masked(v, rm), d[1] = masked(v, gm), d[2] = masked(v, bm), d[3] = alpha ? masked(v, am) : 255;
    }
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
