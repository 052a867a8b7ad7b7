// Farbfeld: a 16-byte header and big-endian RGBA 16-bit pixels.
#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

// Checks the signature and the declared size, then copies the pixels into a 16-bit RGBA picture,
// turning each big-endian sample into the machine's own byte order.
StillResult decode_farbfeld(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "farbfeld")) return std::unexpected(invalid_image_text("Farbfeld"));
  ByteReader r(data, 8);
  const uint64_t w = r.be32(), h = r.be32();
  if (!r.ok()) return std::unexpected(truncated_image_text());
  // Both sizes were read in full by now, so at least 16 bytes exist and the subtraction cannot
  // wrap.
  if (auto ok = check_declared_size(w, h, w * h * 8, data.size() - 16); !ok) return std::unexpected(ok.error());
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h), p.layout = PixelLayout::Rgba16;
  p.data.resize(size_t(w * h) * 8);
  for (size_t i = 0; i < size_t(w * h) * 4; ++i) {
    const uint16_t v = uint16_t(data[16 + 2 * i] << 8 | data[17 + 2 * i]);
    std::memcpy(&p.data[2 * i], &v, 2);
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
