// Raster pictures decoded as straight RGBA 8-bit by the format the caller
// names (content of another format is an error, never a silent switch): the
// entry point of the thumbnails, over the one decoder per format.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pictures/image_limits.h"
#include "pictures/raster_format.h"

namespace quillmoor {

struct RasterImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, R G B A, rows top first
};
using RasterResult = std::expected<RasterImage, std::string>;

// Opens `path` as `format` and decodes its first picture. EXIF orientation
// is not applied.
RasterResult decode_raster_as(const std::filesystem::path& path, RasterFormat format);

// The same from bytes held in memory (tests).
RasterResult decode_raster_memory(std::span<const uint8_t> data, RasterFormat format);

// A picture the decoder may have shrunk while decoding, and the size the file
// declares.
struct ShrunkRaster {
  RasterImage image;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};
// For a thumbnail fitting side x side: JPEG decodes at a reduced scale that
// still covers the thumbnail of the full picture; other formats decode whole.
// The picture is turned by the EXIF orientation the file records, as the
// image viewer shows it; the full size is the turned one.
std::expected<ShrunkRaster, std::string> decode_raster_for_thumbnail(const std::filesystem::path& path,
                                                                     RasterFormat format, uint32_t side);

}  // namespace quillmoor
