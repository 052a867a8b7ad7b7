/*
 * Makes small RGBA pictures of files by one of four routes, chosen from the extension: raster
 * decoding, a PDF engine supplied by the caller, RAW development, or the desktop's shared
 * thumbnails. render_thumbnail is the entry that picks the route, and each route can also be
 * called directly. A failure on any route gives nothing, and no other route is tried after it.
 */
#include "pictures/image_thumbnail.h"

#include "entries/entry_icons.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "entries/file_entry.h"
#include "pictures/raster_decoders.h"
#include "pictures/raw_decode.h"
#include "pictures/shared_thumbnails.h"
#include "pictures/triangle_resize.h"

namespace quillmoor {

namespace {

// Folds A to Z only, whatever the locale. The size test must come first, because std::equal is
// given no end for b.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

template <size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view ext, bool fold_case) {
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view e) { return fold_case ? ascii_iequals(e, ext) : e == ext; });
}

// Matched without case folding, so the caller must pass lower case: "JPG" is not found here.
constexpr std::array<std::string_view, 10> kRasterExtensions = {"jpeg", "webp", "tiff", "png", "jpg",
                                                                "gif",  "bmp",  "ico",  "tga", "tif"};
// A very thin picture keeps at least one pixel: 4000 x 3 shrunk to 100 gives a height of 0.075,
// raised to 1.
uint32_t round_side(double v) { return uint32_t(std::max(1.0, std::round(v))); }

}  // namespace

ThumbnailRenderer thumbnail_renderer_for(std::string_view ext) {
  if (in_list(kRasterExtensions, ext, false)) return ThumbnailRenderer::Raster;
  if (ascii_iequals(ext, "pdf")) return ThumbnailRenderer::Pdf;
  if (is_raw_extension(ext)) return ThumbnailRenderer::Raw;
  if (is_video_extension(ext) || is_office_extension(ext)) return ThumbnailRenderer::Shell;
  return ThumbnailRenderer::None;
}

std::optional<ThumbnailPicture> render_thumbnail(const std::filesystem::path& path, std::string_view extension,
                                                 uint32_t size, const ThumbnailRenderers& renderers) {
  switch (thumbnail_renderer_for(extension)) {
    // Size 0 is raised to 1 for the raster and RAW routes; the PDF and shell routes receive it as
    // it is.
    case ThumbnailRenderer::Raster: return image_thumbnail_rgba(path, std::max(size, 1u));
    case ThumbnailRenderer::Pdf: return render_pdf_thumbnail(path, size, renderers.pdf);
    case ThumbnailRenderer::Raw: return raw_thumbnail_rgba(path, std::max(size, 1u), std::max(size, 1u));
    case ThumbnailRenderer::Shell: return shell_thumbnail_rgba(path, size);
    case ThumbnailRenderer::None: break;
  }
  return std::nullopt;
}

std::pair<uint32_t, uint32_t> thumbnail_fit_size(uint32_t width, uint32_t height, uint32_t size) {
  const uint32_t s = std::max(size, 1u);
  if (width <= s && height <= s) return {std::max(width, 1u), std::max(height, 1u)};
  // The smaller ratio makes both sides fit: 4000 x 3000 into 420 gives 0.105, so 420 x 315.
  const double ratio = std::min(double(s) / double(width), double(s) / double(height));
  return {round_side(width * ratio), round_side(height * ratio)};
}

std::optional<ThumbnailPicture> image_thumbnail_rgba(const std::filesystem::path& path, uint32_t size) {
  // The format comes from the path's own name, not from the extension that render_thumbnail was
  // given.
  auto format = raster_format_for_extension(name_extension(path.filename().string()));
  if (!format) return std::nullopt;
  auto decoded = decode_raster_for_thumbnail(path, *format, std::max(size, 1u));
  if (!decoded) return std::nullopt;
  RasterImage& image = decoded->image;
  if (image.width == 0 || image.height == 0 || decoded->full_width == 0 || decoded->full_height == 0)
    return std::nullopt;
  // The size follows the full picture even when the decoder already shrank it.
  auto [w, h] = thumbnail_fit_size(decoded->full_width, decoded->full_height, size);
  // Pixels already at the target size are moved out without resampling. A 4000 x 3000 photo
  // decoded at 500 x 375 for size 420 is still resized to 420 x 315.
  if (w == image.width && h == image.height) return ThumbnailPicture{w, h, std::move(image.pixels)};
  return ThumbnailPicture{w, h, resize_rgba_triangle(image.pixels.data(), image.width, image.height, w, h)};
}

std::optional<ThumbnailPicture> render_pdf_thumbnail(const std::filesystem::path& path, uint32_t size,
                                                     const PdfThumbnailRenderer& pdf) {
  if (!pdf) return shared_thumbnail_rgba(path, size);
  auto picture = pdf(path, size);
  // The engine's buffer must cover the size it claims, or later readers would run past its end. A
  // failed engine does not fall back to the shared cache.
  if (!picture || picture->width == 0 || picture->height == 0 ||
      picture->pixels.size() < size_t(picture->width) * picture->height * 4)
    return std::nullopt;
  return picture;
}

PdfThumbnailGeometry pdf_thumbnail_geometry(const PdfPageBoxes& b, uint32_t size) {
  float x0 = b.crop_x0, y0 = b.crop_y0, x1 = b.crop_x1, y1 = b.crop_y1;
  // The crop box is clipped only when its lower corner lies inside the media box; otherwise it is
  // used as given. With media 0 to 612 and crop 10 to 700, x1 becomes 612 and the width 602. A
  // crop wholly beyond the far edge collapses to zero width, never a negative one.
  if (b.crop_x0 >= b.media_x0 && b.crop_y0 >= b.media_y0) {
    x0 = std::max(b.crop_x0, b.media_x0);
    y0 = std::max(b.crop_y0, b.media_y0);
    x1 = std::max(std::min(b.crop_x1, b.media_x1), x0);
    y1 = std::max(std::min(b.crop_y1, b.media_y1), y0);
  }
  float w = x1 - x0, h = y1 - y0;
  constexpr float kEmpty = 1.0f / 4096.0f;
  // One empty side is enough to replace both, so a document that gives no boxes is laid out as 612
  // x 792.
  if (std::fabs(w) <= kEmpty || std::fabs(h) <= kEmpty) {
    w = 612;
    h = 792;
  } else {
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
  }
  // Brings negative angles into 0 to 359: -90 becomes 270 and swaps the sides.
  const int quarter = ((b.rotation % 360) + 360) % 360;
  if (quarter == 90 || quarter == 270) std::swap(w, h);
  PdfThumbnailGeometry g;
  // The scale uses the width after rotation, so `size` is the width as seen: 612 x 792 at size 306
  // gives 0.5 and a height of 396.
  g.scale = float(size) / std::max(w, 1.0f);
  g.width = uint16_t(std::clamp<uint32_t>(std::max(size, 1u), 1, 65535));
  const double rh = std::round(double(std::max(h, 1.0f)) * double(g.scale));
  // Clamped while still a double, since converting an out-of-range value to uint16_t is undefined.
  // Size 0 gives a height of 0, raised to 1.
  g.height = uint16_t(std::clamp(rh, 1.0, 65535.0));
  return g;
}

std::optional<ThumbnailPicture> raw_thumbnail_rgba(const std::filesystem::path& path, uint32_t max_width,
                                                   uint32_t max_height) {
  auto developed = develop_raw_within(path, max_width, max_height);
  if (!developed || developed->width == 0 || developed->height == 0) return std::nullopt;
  // The developed picture may be in another layout, while a thumbnail promises four bytes per
  // pixel.
  Picture rgba = to_rgba8_picture(std::move(*developed));
  return ThumbnailPicture{rgba.width, rgba.height, std::move(rgba.data)};
}

std::optional<ThumbnailPicture> shell_thumbnail_rgba(const std::filesystem::path& path, uint32_t size) {
  return shared_thumbnail_rgba(path, size);
}

RgbaImage to_rgba_image(ThumbnailPicture picture) {
  return {int(picture.width), int(picture.height), std::move(picture.pixels)};
}

}  // namespace quillmoor
