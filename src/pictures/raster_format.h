// The raster formats the codecs know, recognised from a file's first bytes or
// named by an extension, and their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor {

enum class RasterFormat : uint8_t {
  Png, Jpeg, Gif, WebP, Tiff, Bmp, Ico, Pnm, Tga, Dds, Hdr, OpenExr, Farbfeld, Avif, Qoi, Pcx
};

// By signature; TGA and PCX have none worth trusting and are never guessed,
// and cursors share theirs with TGA.
std::optional<RasterFormat> recognise_raster_format(std::span<const uint8_t> head);
// By extension (ASCII case ignored): png apng jpg jpeg jpe jfif gif webp tif
// tiff bmp dib ico cur pnm pbm pgm ppm pam tga dds hdr exr ff avif qoi pcx.
std::optional<RasterFormat> raster_format_for_extension(std::string_view extension);
// Signature first, else the extension.
std::optional<RasterFormat> raster_format_of(std::span<const uint8_t> head, std::string_view extension);

// "PNG", "JPEG", ... for a recognised format; the extension in capitals
// (empty without one) when none was recognised.
std::string image_format_label(std::optional<RasterFormat> format, std::string_view extension);
std::string_view raster_format_name(RasterFormat format);
std::string ascii_upper(std::string_view text);

}  // namespace quillmoor
