#include "pictures/raster_decoders.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "pictures/ico_reader.h"
#include "text/lang.h"
#include "platform/files.h"

namespace quillmoor {

namespace {

bool starts_with(std::span<const uint8_t> data, std::string_view magic) {
  return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

bool is_png(std::span<const uint8_t> d) { return starts_with(d, "\x89PNG\r\n\x1a\n"); }
bool is_jpeg(std::span<const uint8_t> d) { return starts_with(d, "\xff\xd8"); }
bool is_gif(std::span<const uint8_t> d) { return starts_with(d, "GIF87a") || starts_with(d, "GIF89a"); }
bool is_bmp(std::span<const uint8_t> d) { return starts_with(d, "BM"); }

// stb_image recognises content by itself; TGA has no signature and is tried
// last, so anything stb would take for another format is not a TGA.
bool looks_like_other_stb_format(std::span<const uint8_t> d) {
  return is_png(d) || is_jpeg(d) || is_gif(d) || is_bmp(d) || starts_with(d, "8BPS") ||
         starts_with(d, "\x53\x80\xf6\x34") || starts_with(d, "#?RADIANCE") || starts_with(d, "#?RGBE") ||
         (d.size() >= 2 && d[0] == 'P' && (d[1] == '5' || d[1] == '6'));
}

bool stb_content_matches(std::span<const uint8_t> d, RasterFormat format) {
  switch (format) {
    case RasterFormat::Png: return is_png(d);
    case RasterFormat::Gif: return is_gif(d);
    case RasterFormat::Bmp: return is_bmp(d);
    case RasterFormat::Tga: return !looks_like_other_stb_format(d);
    default: return false;
  }
}

std::string_view format_name(RasterFormat format) {
  switch (format) {
    case RasterFormat::Jpeg: return "JPEG";
    case RasterFormat::Png: return "PNG";
    case RasterFormat::Gif: return "GIF";
    case RasterFormat::Bmp: return "BMP";
    case RasterFormat::Tga: return "TGA";
    case RasterFormat::WebP: return "WebP";
    case RasterFormat::Tiff: return "TIFF";
    case RasterFormat::Ico: return "ICO";
  }
  return "";
}

std::string not_this_format_text(RasterFormat format) {
  return fmt::format(fmt::runtime(tr("The file is not a valid {} image.", "Le fichier n'est pas une image {} valide.")),
                     format_name(format));
}

// A FIFO or device named like a picture is refused, never waited on.
std::expected<std::string, std::string> read_picture_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, kMaxRasterFileBytes);
  if (!bytes) return std::unexpected(std::string(tr("Cannot read the file.", "Impossible de lire le fichier.")));
  return bytes;
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool raster_size_allowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxRasterPixels && height <= kMaxRasterPixels &&
         width * height <= kMaxRasterPixels;
}

std::string raster_too_large_text(uint64_t width, uint64_t height) {
  return fmt::format(fmt::runtime(tr("The picture is too large ({}x{}).", "L'image est trop grande ({}x{}).")), width,
                     height);
}

std::optional<RasterFormat> raster_format_for_extension(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return RasterFormat::Jpeg;
  if (ext == "png") return RasterFormat::Png;
  if (ext == "gif") return RasterFormat::Gif;
  if (ext == "bmp") return RasterFormat::Bmp;
  if (ext == "tga") return RasterFormat::Tga;
  if (ext == "webp") return RasterFormat::WebP;
  if (ext == "tif" || ext == "tiff") return RasterFormat::Tiff;
  if (ext == "ico") return RasterFormat::Ico;
  return std::nullopt;
}

RasterResult decode_stb_memory(std::span<const uint8_t> data, RasterFormat format) {
  if (data.size() > size_t(INT32_MAX) || !stb_content_matches(data, format))
    return std::unexpected(not_this_format_text(format));
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  const int length = static_cast<int>(data.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) return std::unexpected(not_this_format_text(format));
  if (!raster_size_allowed(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0))))
    return std::unexpected(raster_too_large_text(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0))));
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes, length, &w, &h, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return std::unexpected(reason ? fmt::format("{} ({})", not_this_format_text(format), reason)
                                  : not_this_format_text(format));
  }
  RasterImage image{uint32_t(w), uint32_t(h), {}};
  image.pixels.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
  return image;
}

RasterResult decode_raster_memory(std::span<const uint8_t> data, RasterFormat format) {
  switch (format) {
    case RasterFormat::Jpeg: {
      auto jpeg = decode_jpeg_memory(data, 0);
      if (!jpeg) return std::unexpected(jpeg.error());
      return std::move(jpeg->image);
    }
    case RasterFormat::WebP: return decode_webp_memory(data);
    case RasterFormat::Ico: return decode_ico_memory(data);
    case RasterFormat::Tiff: return std::unexpected(not_this_format_text(format));  // read from its file only
    default: return decode_stb_memory(data, format);
  }
}

std::expected<ShrunkRaster, std::string> decode_raster_for_thumbnail(const std::filesystem::path& path,
                                                                     RasterFormat format, uint32_t side) {
  if (format == RasterFormat::Jpeg) {
    auto bytes = read_picture_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_jpeg_memory(as_bytes(*bytes), side);
  }
  auto image = decode_raster_as(path, format);
  if (!image) return std::unexpected(image.error());
  ShrunkRaster result{std::move(*image), 0, 0};
  result.full_width = result.image.width;
  result.full_height = result.image.height;
  return result;
}

RasterResult decode_raster_as(const std::filesystem::path& path, RasterFormat format) {
  if (format == RasterFormat::Tiff) return decode_tiff_file(path);
  auto bytes = read_picture_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_raster_memory(as_bytes(*bytes), format);
}

}  // namespace quillmoor
