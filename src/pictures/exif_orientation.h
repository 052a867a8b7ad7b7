// The orientation value (EXIF tag 0x0112) recorded in a file's metadata.
#pragma once

#include <cstdint>
#include <span>

namespace quillmoor {

// From an EXIF block: a TIFF header ("II*\0" / "MM\0*"), optionally after
// "Exif\0\0". 1 when the block holds none or is damaged.
uint16_t exif_block_orientation(std::span<const uint8_t> exif);
// From a JPEG file: the first APP1 Exif segment before the image data.
uint16_t jpeg_exif_orientation(std::span<const uint8_t> jpeg);

}  // namespace quillmoor
