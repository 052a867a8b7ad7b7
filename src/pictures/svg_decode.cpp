/*
 * Loads SVG files with librsvg and paints them through cairo into RGBA 8-bit pictures.
 * load_svg_tree reads the file, unpacks gzip, insists on UTF-8, parses and settles the document's
 * size; rasterize_svg then draws the resulting SvgDocument at the pixel size the caller asks for.
 * Parse errors are reworded by svg_error_text, and the element limit has one fixed text in both
 * steps.
 */
#include "pictures/svg_decode.h"

#include <algorithm>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include <zlib.h>

#include <fmt/format.h>

#include "pictures/image_limits.h"
#include "platform/files.h"
#include "text/lang.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

std::string svg_size_refused(uint64_t w, uint64_t h) {
  return fmt::format(fmt::runtime(tr("Invalid SVG render size ({}x{}).", "Taille de rendu SVG invalide ({}x{}).")), w,
                     h);
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards; null
// gives an empty text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : std::string();
  if (error) g_error_free(error);
  return text;
}

bool is_gzip(const std::string& bytes) {
  return bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B;
}

// The first gzip member, or nothing when it is damaged, cut short or would
// outgrow the largest file a picture may come from.
std::optional<std::string> gunzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer's checksum.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(std::min<size_t>(bytes.size(), UINT32_MAX));
  std::string out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    // Checked after each chunk, so a small file that expands enormously is stopped at most 64 KiB
    // past the limit; the error code ends the loop and makes the result empty.
    if (out.size() > kMaxRasterFileBytes) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
  }
  inflateEnd(&z);
  // Only a complete member counts: input that stops early is refused along with its partial
  // output.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Too many elements loaded, or too many references followed while drawing:
// both are the loader's element limit.
bool is_element_limit(std::string_view text) {
  return (text.find("more than") != std::string_view::npos && text.find("elements") != std::string_view::npos) ||
         text.find("maximum number of references") != std::string_view::npos;
}

constexpr const char* kElementLimitText = "the maximum number of SVG elements has been reached";

}  // namespace

std::string svg_error_text(std::string_view library_text) {
  // Tested before any prefix is stripped, so this text goes out bare, without the parsing-failed
  // wrapper.
  if (is_element_limit(library_text)) return kElementLimitText;
  constexpr std::string_view xml_prefix = "XML parse error: ";
  if (library_text.starts_with(xml_prefix)) library_text.remove_prefix(xml_prefix.size());
  while (!library_text.empty() && (library_text.back() == '\n' || library_text.back() == ' '))
    library_text.remove_suffix(1);
  // libxml2's words come wrapped as "Error domain D code C on line L column
  // K of data: <words>": keep the words and where they apply.
  std::string where;
  unsigned domain = 0, code = 0, line = 0, column = 0;
  int used = 0;
  const std::string wrapped(library_text);
  if (std::sscanf(wrapped.c_str(), "Error domain %u code %u on line %u column %u of data: %n", &domain, &code, &line,
                  &column, &used) == 4 &&
      used > 0) {
    library_text.remove_prefix(size_t(used));
    where = fmt::format(" at {}:{}", line, column);
  }
  if (library_text.empty()) library_text = "unknown error";
  return "SVG data parsing failed cause " + std::string(library_text) + where;
}

namespace {

}  // namespace

uint32_t svg_side(double value) {
  // Written as a negation so that NaN gives 0 as well. 100.2 rounds up to 101, and values beyond
  // 32 bits stop at the largest uint32_t, since casting them would be undefined.
  if (!(value > 0)) return 0;
  const double up = std::ceil(value);
  return up >= 4294967295.0 ? 4294967295u : uint32_t(up);
}

std::expected<SvgDocument, std::string> load_svg_tree(const std::filesystem::path& path) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (is_gzip(*bytes)) {
    auto unpacked = gunzip(*bytes);
    if (!unpacked) return std::unexpected(std::string("provided data has a malformed GZip content"));
    *bytes = std::move(*unpacked);
  }
  // Only UTF-8 documents are read, whatever encoding their XML declaration names.
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("provided data has not an UTF-8 encoding"));
  // librsvg keeps no reference to the bytes after parsing.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), gssize(bytes->size()), nullptr);
  // Relative references inside the document are resolved against this base file.
  GFile* base = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(base);
  g_object_unref(stream);
  if (!handle) return std::unexpected(svg_error_text(take_error(error)));
  SvgDocument doc;
  doc.handle = std::shared_ptr<void>(handle, [](void* h) { g_object_unref(h); });
  gdouble w = 0, h = 0;
  // Fails when the width or height is a percentage, which has no pixel size of its own; the
  // viewBox then supplies the size.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    gboolean has_w, has_h, has_box;
    RsvgLength lw, lh;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (!has_box) return std::unexpected(std::string("SVG has an invalid size"));
    w = box.width, h = box.height;
  }
  // The negated comparisons also refuse NaN, and isfinite refuses infinity, so a loaded document
  // has a positive, finite size.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
    return std::unexpected(std::string("SVG has an invalid size"));
  doc.width = w;
  doc.height = h;
  return doc;
}

bool svg_size_absurd(const SvgDocument& doc) { return doc.width > kSvgLargestSide || doc.height > kSvgLargestSide; }

PictureResult rasterize_svg(const SvgDocument& doc, uint32_t width, uint32_t height) {
  if (width > 536'870'911u || !raster_size_allowed(width, height)) return std::unexpected(svg_size_refused(width, height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  // cairo reports failure through an error surface, not a null pointer, and that surface must be
  // destroyed too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string text = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return std::unexpected(text);
  }
  cairo_t* cr = cairo_create(surface);
  // An absurd document size would need a scale below what cairo's fixed-point
  // coordinates hold: the canvas itself is then the viewport.
  const bool absurd = svg_size_absurd(doc);
  // A 200x100 document on a 400x200 canvas is scaled by 2 and keeps its viewport in document
  // units. The axes scale separately, so a canvas of another shape stretches the drawing.
  if (!absurd) cairo_scale(cr, width / std::max(doc.width, 0.001), height / std::max(doc.height, 0.001));
  const RsvgRectangle viewport = absurd ? RsvgRectangle{0, 0, double(width), double(height)}
                                        : RsvgRectangle{0, 0, doc.width, doc.height};
  GError* error = nullptr;
  const gboolean ok = rsvg_handle_render_document(static_cast<RsvgHandle*>(doc.handle.get()), cr, &viewport, &error);
  cairo_destroy(cr);
  if (!ok) {
    cairo_surface_destroy(surface);
    std::string text = take_error(error);
    return std::unexpected(is_element_limit(text) ? std::string(kElementLimitText) : text);
  }
  // Pending drawing must be flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  const uint8_t* src = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  Picture p{width, height, PixelLayout::Rgba8, std::vector<uint8_t>(size_t(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which may be more than width x 4, while the output is packed.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(stride));
    uint8_t* out = &p.data[size_t(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const uint32_t px = row[x];  // premultiplied ARGB in native words
      const uint32_t a = px >> 24;
      const uint32_t c[3] = {(px >> 16) & 255, (px >> 8) & 255, px & 255};
      out[3] = uint8_t(a);
      // Undoes the premultiplication, rounding to nearest: colour 50 at alpha 200 gives 63.75 and
      // so 64. Alpha 0 is handled apart, as it would divide by zero.
      for (int k = 0; k < 3; ++k) {
        if (a == 255) out[k] = uint8_t(c[k]);
        else if (a == 0) out[k] = 0;
        else out[k] = uint8_t(std::min(255.0, double(c[k]) / (a / 255.0) + 0.5));
      }
    }
  }
  cairo_surface_destroy(surface);
  return p;
}

}  // namespace quillmoor
