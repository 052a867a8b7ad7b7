// Still raster pictures decoded as straight RGBA 8-bit, one decoder per file
// format. The format is the caller's choice: content of another format is an
// error, never a silent switch.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

struct RasterImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, R G B A, rows top first
};
using RasterResult = std::expected<RasterImage, std::string>;

enum class RasterFormat : uint8_t { Jpeg, Png, Gif, Bmp, Tga, WebP, Tiff, Ico };

// Pictures above this many pixels are refused before their pixels are allocated.
inline constexpr uint64_t kMaxRasterPixels = 100'000'000;
// Files above this size are not read at all.
inline constexpr uint64_t kMaxRasterFileBytes = uint64_t(1) << 30;

// jpeg jpg png gif bmp tga webp tif tiff ico (lower case); none for the rest.
std::optional<RasterFormat> raster_format_for_extension(std::string_view extension);

// Opens `path` as `format` and decodes its first picture. EXIF orientation
// is not applied.
RasterResult decode_raster_as(const std::filesystem::path& path, RasterFormat format);

// The same from bytes held in memory (ICO payloads, tests).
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
std::expected<ShrunkRaster, std::string> decode_raster_for_thumbnail(const std::filesystem::path& path,
                                                                     RasterFormat format, uint32_t side);

// Per-format back-ends; `data` is the whole file. decode_stb_memory serves
// PNG, GIF, BMP and TGA.
RasterResult decode_stb_memory(std::span<const uint8_t> data, RasterFormat format);
// fit_side 0: the full picture.
std::expected<ShrunkRaster, std::string> decode_jpeg_memory(std::span<const uint8_t> data, uint32_t fit_side);
RasterResult decode_webp_memory(std::span<const uint8_t> data);
RasterResult decode_tiff_file(const std::filesystem::path& path);

// True when width x height stays within kMaxRasterPixels (and neither is 0).
bool raster_size_allowed(uint64_t width, uint64_t height);
std::string raster_too_large_text(uint64_t width, uint64_t height);

}  // namespace quillmoor
