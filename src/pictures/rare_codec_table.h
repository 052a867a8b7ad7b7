// The decoders whose libraries (LibRaw, libheif, libjxl, jxrlib, OpenEXR) are
// loaded on first use: they live in a module of their own beside the
// executable, which hands out this table. The program and the module are built
// together, so the table is checked by its size only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "pictures/image_encode.h"
#include "pictures/picture.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

struct RareCodecTable {
  size_t size = sizeof(RareCodecTable);
  PictureResult (*decode_heif)(std::span<const uint8_t>);
  StillResult (*decode_avif)(std::span<const uint8_t>);
  PictureResult (*decode_jxl)(std::span<const uint8_t>);
  PictureResult (*decode_jxr)(std::span<const uint8_t>);
  StillResult (*decode_exr)(std::span<const uint8_t>);
  PictureResult (*decode_raw_image)(const std::filesystem::path&);
  PictureResult (*develop_raw_within)(const std::filesystem::path&, uint32_t, uint32_t);
  EncodedBytes (*encode_avif)(const Picture&, uint8_t);
};

// The module's one export.
inline constexpr const char* kRareCodecEntry = "quillmoor_rare_codecs";
using RareCodecEntry = const RareCodecTable* (*)();

}  // namespace quillmoor
