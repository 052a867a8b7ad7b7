/*
 * Maps a file to one of the known raster formats and a format to its label. The first bytes are
 * tried against a chain of signatures; where that finds nothing, raster_format_of falls back to a
 * table of extensions. The functions share no state, and an empty optional means the format is
 * unknown.
 */
#include "pictures/raster_format.h"

#include <algorithm>

#include "pictures/byte_reader.h"

namespace quillmoor {

namespace {

// Folds A to Z only, so the result does not depend on the locale. Comparing sizes first also keeps
// std::equal from reading past the end of b.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return low(x) == low(y);
         });
}

}  // namespace

// The first match wins. Tga and Pcx are never returned, which content_matches relies on when it
// takes those two for whatever no signature claims.
std::optional<RasterFormat> recognise_raster_format(std::span<const uint8_t> d) {
  if (bytes_start_with(d, "\x89PNG\r\n\x1a\n")) return RasterFormat::Png;
  if (bytes_start_with(d, "\xff\xd8\xff")) return RasterFormat::Jpeg;
  if (bytes_start_with(d, "GIF87a") || bytes_start_with(d, "GIF89a")) return RasterFormat::Gif;
  // Bytes 4 to 7 hold the RIFF length and are skipped; the size check comes first because
  // subspan(8) needs at least eight bytes.
  if (d.size() >= 12 && bytes_start_with(d, "RIFF") && bytes_start_with(d.subspan(8), "WEBP"))
    return RasterFormat::WebP;
  // The explicit length 4 keeps the NUL in the view; built from the bare literal it would end
  // there, and "MM" alone would match far too much. The forms with + are BigTIFF.
  if (bytes_start_with(d, std::string_view("II*\0", 4)) || bytes_start_with(d, std::string_view("MM\0*", 4)) ||
      bytes_start_with(d, std::string_view("II+\0", 4)) || bytes_start_with(d, std::string_view("MM\0+", 4)))
    return RasterFormat::Tiff;
  if (bytes_start_with(d, "BM")) return RasterFormat::Bmp;
  // Cursors ("\0\0\2\0") go by their extension: a true-colour TGA starts the same way.
  if (bytes_start_with(d, std::string_view("\0\0\1\0", 4))) return RasterFormat::Ico;
  if (d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7') return RasterFormat::Pnm;
  if (bytes_start_with(d, "DDS ")) return RasterFormat::Dds;
  if (bytes_start_with(d, "#?RADIANCE") || bytes_start_with(d, "#?RGBE")) return RasterFormat::Hdr;
  if (bytes_start_with(d, "\x76\x2f\x31\x01")) return RasterFormat::OpenExr;
  if (bytes_start_with(d, "farbfeld")) return RasterFormat::Farbfeld;
  if (bytes_start_with(d, "qoif")) return RasterFormat::Qoi;
  // The first four bytes are the box length, which varies. Only the major brand avif counts; a
  // file led by another brand goes by its extension.
  if (d.size() >= 12 && bytes_start_with(d.subspan(4), "ftypavif")) return RasterFormat::Avif;
  return std::nullopt;
}

std::optional<RasterFormat> raster_format_for_extension(std::string_view e) {
  struct Row {
    std::string_view ext;
    RasterFormat format;
  };
  static constexpr Row kRows[] = {
      {"png", RasterFormat::Png},      {"apng", RasterFormat::Png},   {"jpg", RasterFormat::Jpeg},
      {"jpeg", RasterFormat::Jpeg},    {"jpe", RasterFormat::Jpeg},   {"jfif", RasterFormat::Jpeg},
      {"gif", RasterFormat::Gif},      {"webp", RasterFormat::WebP},  {"tif", RasterFormat::Tiff},
      {"tiff", RasterFormat::Tiff},    {"bmp", RasterFormat::Bmp},    {"dib", RasterFormat::Bmp},
      {"ico", RasterFormat::Ico},      {"cur", RasterFormat::Ico},    {"pnm", RasterFormat::Pnm},
      {"pbm", RasterFormat::Pnm},      {"pgm", RasterFormat::Pnm},    {"ppm", RasterFormat::Pnm},
      {"pam", RasterFormat::Pnm},      {"tga", RasterFormat::Tga},    {"dds", RasterFormat::Dds},
      {"hdr", RasterFormat::Hdr},      {"exr", RasterFormat::OpenExr}, {"ff", RasterFormat::Farbfeld},
      {"avif", RasterFormat::Avif},    {"qoi", RasterFormat::Qoi},    {"pcx", RasterFormat::Pcx},
  };
  // Extensions come without the dot: "JPG" finds Jpeg, ".jpg" finds nothing.
  for (const Row& r : kRows)
    if (iequal(r.ext, e)) return r.format;
  return std::nullopt;
}

std::optional<RasterFormat> raster_format_of(std::span<const uint8_t> head, std::string_view extension) {
  // Content beats the name: JPEG data in a file called photo.png gives Jpeg.
  if (auto f = recognise_raster_format(head)) return f;
  return raster_format_for_extension(extension);
}

std::string_view raster_format_name(RasterFormat format) {
  switch (format) {
    case RasterFormat::Png: return "PNG";
    case RasterFormat::Jpeg: return "JPEG";
    case RasterFormat::Gif: return "GIF";
    case RasterFormat::WebP: return "WebP";
    case RasterFormat::Tiff: return "TIFF";
    case RasterFormat::Bmp: return "BMP";
    case RasterFormat::Ico: return "ICO";
    case RasterFormat::Pnm: return "PNM";
    case RasterFormat::Tga: return "TGA";
    case RasterFormat::Dds: return "DDS";
    case RasterFormat::Hdr: return "HDR";
    case RasterFormat::OpenExr: return "OPENEXR";
    case RasterFormat::Farbfeld: return "FARBFELD";
    case RasterFormat::Avif: return "AVIF";
    case RasterFormat::Qoi: return "QOI";
    case RasterFormat::Pcx: return "PCX";
  }
  return "";
}

// Bytes outside a to z pass unchanged, so UTF-8 text stays valid.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string image_format_label(std::optional<RasterFormat> format, std::string_view extension) {
  if (format) return std::string(raster_format_name(*format));
  return ascii_upper(extension);
}

}  // namespace quillmoor
