// Thumbnail pictures of files: which renderer serves an extension, and the
// renderers themselves. Every renderer blocks and gives a picture or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pictures/lucide.h"

namespace quillmoor {

// Straight-alpha RGBA 8-bit, rows top to bottom.
struct ThumbnailPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

enum class ThumbnailRenderer : uint8_t { Raster, Pdf, Raw, Shell, None };

// By the extension the caller passes (lower case): first match of the table.
ThumbnailRenderer thumbnail_renderer_for(std::string_view extension);

// Picks the renderer for `extension` and calls it with the size it takes.
std::optional<ThumbnailPicture> render_thumbnail(const std::filesystem::path& path, std::string_view extension,
                                                 uint32_t size);

// Size after shrinking width x height to fit s x s (s = 0 counts as 1);
// never enlarges, rounds half away from zero, each side at least 1.
std::pair<uint32_t, uint32_t> thumbnail_fit_size(uint32_t width, uint32_t height, uint32_t size);

// Ordinary raster images, decoded by the format their extension names.
std::optional<ThumbnailPicture> image_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);
// Camera RAW developed within max_width x max_height on a joined thread with
// a large stack.
std::optional<ThumbnailPicture> raw_thumbnail_rgba(const std::filesystem::path& path, uint32_t max_width,
                                                   uint32_t max_height);
// These have no library in this build yet: always nothing.
std::optional<ThumbnailPicture> render_pdf_thumbnail(const std::filesystem::path& path, uint32_t size);
std::optional<ThumbnailPicture> shell_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);

// The picture as the texture uploaders take it.
RgbaImage to_rgba_image(ThumbnailPicture picture);

}  // namespace quillmoor
