// The pixel size an image file declares in its header, read without decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "pictures/raster_format.h"

namespace quillmoor {

using PixelSize = std::pair<uint32_t, uint32_t>;

// Nothing when the bytes do not reach the size fields, or for a format whose
// header is not read here (the caller falls back).
std::optional<PixelSize> raster_header_size(std::span<const uint8_t> bytes, RasterFormat format);

// The file's format chosen by its extension, then its header's size; reads
// 512 KiB first and the whole file (within the raster limit) when the size
// lies further in.
std::optional<PixelSize> image_file_header_size(const std::filesystem::path& path);

}  // namespace quillmoor
