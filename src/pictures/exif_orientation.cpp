/*
 * Finds the orientation value in EXIF metadata. jpeg_exif_orientation walks the JPEG segments up
 * to the Exif one and passes its body to exif_block_orientation, which searches the first TIFF
 * directory in the block's own byte order. Both fall back to 1.
 */
#include "pictures/exif_orientation.h"

#include "pictures/byte_reader.h"

namespace quillmoor {

uint16_t exif_block_orientation(std::span<const uint8_t> exif) {
  // Offsets inside the block count from the TIFF header, so the prefix has to go first.
  if (bytes_start_with(exif, std::string_view("Exif\0\0", 6))) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  const bool little = exif[0] == 'I' && exif[1] == 'I';
  if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
  ByteReader r(exif, 4);
  auto u16 = [&] { return little ? r.le16() : r.be16(); };
  auto u32 = [&] { return little ? r.le32() : r.be32(); };
  r.seek(u32());
  const uint16_t count = u16();
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    const uint16_t tag = u16();
    const uint16_t type = u16();
    const uint32_t n = u32();
    const size_t value_at = r.position();
    if (tag == 0x0112 && type == 3 && n >= 1) {
      const uint16_t v = u16();
      return r.ok() ? v : 1;
    }
    // Entries are 12 bytes: tag 2, type 2, count 4, value 4. Seeking from value_at reaches the
    // next one.
    r.seek(value_at + 4);
  }
  return 1;
}

uint16_t jpeg_exif_orientation(std::span<const uint8_t> jpeg) {
  ByteReader r(jpeg, 2);
  while (r.has(4)) {
    if (r.u8() != 0xFF) return 1;
    uint8_t marker = r.u8();
    while (marker == 0xFF && r.has(1)) marker = r.u8();
    if (marker == 0xDA || marker == 0xD9) return 1;  // image data or end: no metadata past here
    if (marker >= 0xD0 && marker <= 0xD7) continue;
    const uint16_t length = r.be16();
    if (length < 2) return 1;
    // The length counts its own two bytes: 16 means a body of 14.
    auto body = r.bytes(length - 2);
    if (!r.ok()) return 1;
    if (marker == 0xE1 && bytes_start_with(body, std::string_view("Exif\0\0", 6))) return exif_block_orientation(body);
  }
  return 1;
}

}  // namespace quillmoor
