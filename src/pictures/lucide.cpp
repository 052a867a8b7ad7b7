/*
 * Holds the embedded icons in a table built on first use, finds them by name, and turns SVG bytes
 * into straight RGBA pixels. The rasteriser does not depend on the table: librsvg draws into a
 * Cairo surface, whose premultiplied words are then converted row by row. Failures come back as
 * text.
 */
#include "pictures/lucide.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "qm_assets.h"

namespace quillmoor {

namespace {

// Each icon's uri is a view into uris, so the strings must outlive the icons; a copied table would
// still point into the first one.
struct IconTable {
  std::array<std::string, kLucideIconCount> uris;
  std::array<LucideIcon, kLucideIconCount> icons;
  size_t count = 0;
};

const IconTable& icon_table() {
  // Initialisation of a local static runs once even when several threads arrive together, and the
  // table is constant afterwards.
  static const IconTable table = [] {
    IconTable t;
    for (const auto& file : embedded::lucide_svg_files()) {
      // Stops before the fixed arrays overflow. With fewer files, count keeps the empty tail out
      // of the span.
      if (t.count == kLucideIconCount) break;
      t.uris[t.count] = fmt::format("bytes://../vendor/icons/lucide/{}.svg", file.name);
      t.icons[t.count] = LucideIcon{file.name, t.uris[t.count], file.bytes};
      ++t.count;
    }
    return t;
  }();
  return table;
}

// Some icons draw small dots with fill="currentColor"; the strokes are already white.
constexpr std::string_view kStylesheet = "svg { color: #FFFFFF; }";

}  // namespace

std::span<const LucideIcon> lucide_icons() {
  const auto& t = icon_table();
  return {t.icons.data(), t.count};
}

const LucideIcon* find_lucide_icon(std::string_view name) {
  auto icons = lucide_icons();
  // The binary search relies on the embedded files coming sorted by name, as nothing sorts them
  // here. It finds the first name not less than the one asked for, so equality must still be
  // checked.
  auto it = std::lower_bound(icons.begin(), icons.end(), name,
                             [](const LucideIcon& icon, std::string_view n) { return icon.name < n; });
  if (it == icons.end() || it->name != name) return nullptr;
  return &*it;
}

std::expected<RgbaImage, std::string> rasterize_svg(std::span<const unsigned char> svg, int width,
                                                    int height) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    return std::unexpected(fmt::format("invalid image size {}x{}", width, height));
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
  if (!handle) {
    std::string text = error ? error->message : "unreadable SVG";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(kStylesheet.data()),
                             kStylesheet.size(), nullptr);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  g_object_unref(handle);
  // Cairo reports a failed surface through its status rather than a null pointer, so a failed
  // allocation is caught here too.
  if (!ok || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string text = error ? error->message : "SVG rendering failed";
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return std::unexpected(text);
  }
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);

  // Cairo gives premultiplied ARGB in native-endian 32-bit words; textures
  // want straight RGBA bytes.
  RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so the stride, not width * 4, leads to the next one.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint8_t* out = image.pixels.data() + size_t(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24;
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320 + 64) /
      // 128 = 128. Alpha 0 would divide by zero, and alpha 255 needs no change.
      if (a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      out[4 * x + 0] = uint8_t(std::min<uint32_t>(r, 255));
      out[4 * x + 1] = uint8_t(std::min<uint32_t>(g, 255));
      out[4 * x + 2] = uint8_t(std::min<uint32_t>(b, 255));
      out[4 * x + 3] = uint8_t(a);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace quillmoor
