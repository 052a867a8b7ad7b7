// Thumbnail pictures of files: which renderer serves an extension, and the
// renderers themselves. Every renderer blocks and gives a picture or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// The slot the PDF engine fills: page 1 of a document, `size` pixels wide,
// the height following the page (pdf_thumbnail_geometry), opaque over white.
using PdfThumbnailRenderer = std::function<std::optional<ThumbnailPicture>(const std::filesystem::path&, uint32_t)>;

struct ThumbnailRenderers {
  PdfThumbnailRenderer pdf;  // empty: the desktop's shared cache alone
};

// Picks the renderer for `extension` and calls it with the size it takes.
std::optional<ThumbnailPicture> render_thumbnail(const std::filesystem::path& path, std::string_view extension,
                                                 uint32_t size, const ThumbnailRenderers& renderers = {});

// A PDF page's boxes in points as the document gives them.
struct PdfPageBoxes {
  float media_x0 = 0, media_y0 = 0, media_x1 = 0, media_y1 = 0;
  float crop_x0 = 0, crop_y0 = 0, crop_x1 = 0, crop_y1 = 0;
  int rotation = 0;  // degrees
};
struct PdfThumbnailGeometry {
  float scale = 1;      // pixels per point
  uint16_t width = 1;   // = max(size, 1)
  uint16_t height = 1;  // follows the page's proportions
};
// The page box (crop within media), an empty page counting as US Letter,
// 90 and 270 degrees swapping the sides, then the pixel size for `size`.
PdfThumbnailGeometry pdf_thumbnail_geometry(const PdfPageBoxes& boxes, uint32_t size);

// Size after shrinking width x height to fit s x s (s = 0 counts as 1);
// never enlarges, rounds half away from zero, each side at least 1.
std::pair<uint32_t, uint32_t> thumbnail_fit_size(uint32_t width, uint32_t height, uint32_t size);

// Ordinary raster images, decoded by the format their extension names.
std::optional<ThumbnailPicture> image_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);
// Camera RAW developed within max_width x max_height on a joined thread with
// a large stack.
std::optional<ThumbnailPicture> raw_thumbnail_rgba(const std::filesystem::path& path, uint32_t max_width,
                                                   uint32_t max_height);
// Through `pdf` when the PDF engine filled it, else the shared cache.
std::optional<ThumbnailPicture> render_pdf_thumbnail(const std::filesystem::path& path, uint32_t size,
                                                     const PdfThumbnailRenderer& pdf = {});
// Videos and office documents: the desktop's shared thumbnail cache stands in
// for the Windows shell.
std::optional<ThumbnailPicture> shell_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);

// The picture as the texture uploaders take it.
RgbaImage to_rgba_image(ThumbnailPicture picture);

}  // namespace quillmoor
