// QOI, the "quite OK image" format.
#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

StillResult decode_qoi(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "qoif")) return std::unexpected(invalid_image_text("QOI"));
  ByteReader r(data, 4);
  // Held in 64 bits, so that w * h cannot wrap.
  const uint64_t w = r.be32(), h = r.be32();
  const uint8_t channels = r.u8();
  // The colour space byte is informative only and is not used.
  r.u8();
  if (!r.ok()) return std::unexpected(truncated_image_text());
  if (channels != 3 && channels != 4) return std::unexpected(invalid_image_text("QOI"));
  // A run takes one byte for at most 62 pixels.
  if (auto ok = check_declared_size(w, h, w * h / 62, r.remaining()); !ok) return std::unexpected(ok.error());
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h);
  p.layout = channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  p.data.resize(size_t(w * h) * channels);
  // Recently seen pixels, addressed by the hash below; both this table and the opaque black start
  // pixel are fixed by the format.
  uint8_t seen[64][4] = {};
  uint8_t px[4] = {0, 0, 0, 255};
  uint32_t run = 0;
  for (size_t i = 0; i < size_t(w * h); ++i) {
    if (run > 0) {
      --run;
    } else {
      const uint8_t op = r.u8();
      // The two full-byte codes must be tested first, as their top bits are those of a run.
      if (op == 0xFE) {
        px[0] = r.u8(), px[1] = r.u8(), px[2] = r.u8();
      } else if (op == 0xFF) {
        px[0] = r.u8(), px[1] = r.u8(), px[2] = r.u8(), px[3] = r.u8();
      } else if ((op >> 6) == 0) {
        std::memcpy(px, seen[op], 4);
      } else if ((op >> 6) == 1) {
        // Differences of -2 to 1 that wrap at 256, so 0 - 2 gives 254.
        px[0] = uint8_t(px[0] + ((op >> 4) & 3) - 2);
        px[1] = uint8_t(px[1] + ((op >> 2) & 3) - 2);
        px[2] = uint8_t(px[2] + (op & 3) - 2);
      } else if ((op >> 6) == 2) {
        const uint8_t b2 = r.u8();
        // Red and blue are relative to the green change: bytes 0xA5 0x93 give green +5, red 5 - 8
        // + 9 = +6 and blue 5 - 8 + 3 = 0.
        const int dg = (op & 0x3F) - 32;
        px[0] = uint8_t(px[0] + dg - 8 + ((b2 >> 4) & 15));
        px[1] = uint8_t(px[1] + dg);
        px[2] = uint8_t(px[2] + dg - 8 + (b2 & 15));
      } else {
        // This turn writes the first pixel itself, so 0xC4 means five pixels with four left over.
        run = op & 0x3F;
      }
      if (!r.ok()) return std::unexpected(truncated_image_text());
      std::memcpy(seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
    }
    // Three channels drop the alpha, though the hash still uses it.
    std::memcpy(&p.data[i * channels], px, channels);
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
