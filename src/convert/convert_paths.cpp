/*
 * Works out the names a conversion writes to. The source name is split at its last dot: the
 * extension decides the format when the original one is kept, and the stem, the suffix and the
 * format's own extension make the output name. Only unique_output_path looks at the disk; the
 * other functions work on the text of the path alone.
 */
#include "convert/convert_paths.h"

#include <sys/stat.h>

#include "text/lang.h"
#include "entries/paths.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

// Leaves bytes outside A to Z alone, so UTF-8 sequences survive and the locale plays no part.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Stem and extension split the way the conversion names files: the only dot
// being the first character means no extension.
std::pair<std::string, std::string> split_name(const std::string& name) {
  // "a.tar.gz" splits into "a.tar" and "gz", ".hidden" is all stem, and "photo." has an empty
  // extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lossy_name(const fs::path& p) { return utf8_lossy(p.filename().native()); }

// "Exists" here: the metadata can be read (a dangling link counts, errors count as free).
bool exists_here(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string convert_format_label(ConvertFormat format) {
  switch (format) {
    case ConvertFormat::SameAsSource: return tr("Original format", "Format d'origine");
    case ConvertFormat::Jpeg: return "JPEG";
    case ConvertFormat::Png: return "PNG";
    case ConvertFormat::WebP: return tr("WebP (lossless)", "WebP (sans perte)");
    case ConvertFormat::Avif: return "AVIF";
    case ConvertFormat::Tiff: return "TIFF";
    case ConvertFormat::Bmp: return "BMP";
    case ConvertFormat::Gif: return "GIF";
    case ConvertFormat::Tga: return "TGA";
    case ConvertFormat::Ico: return tr("ICO (256 px max)", "ICO (256 px max.)");
  }
  return "?";
}

// One fixed spelling for each format: a photo.jpeg kept in its original format is written as
// photo.jpg.
const char* convert_format_extension(ConvertFormat format) {
  switch (format) {
    case ConvertFormat::SameAsSource: return "";
    case ConvertFormat::Jpeg: return "jpg";
    case ConvertFormat::Png: return "png";
    case ConvertFormat::WebP: return "webp";
    case ConvertFormat::Avif: return "avif";
    case ConvertFormat::Tiff: return "tif";
    case ConvertFormat::Bmp: return "bmp";
    case ConvertFormat::Gif: return "gif";
    case ConvertFormat::Tga: return "tga";
    case ConvertFormat::Ico: return "ico";
  }
  return "";
}

// The comparison is case-sensitive, so pass the result of convert_source_extension; "JPG" would
// fall through to PNG.
ConvertFormat convert_output_format(ConvertFormat format, std::string_view ext) {
  if (format != ConvertFormat::SameAsSource) return format;
  if (ext == "jpg" || ext == "jpe" || ext == "jpeg" || ext == "jfif") return ConvertFormat::Jpeg;
  if (ext == "webp") return ConvertFormat::WebP;
  if (ext == "avif") return ConvertFormat::Avif;
  if (ext == "tif" || ext == "tiff") return ConvertFormat::Tiff;
  if (ext == "bmp" || ext == "dib") return ConvertFormat::Bmp;
  if (ext == "gif") return ConvertFormat::Gif;
  if (ext == "tga") return ConvertFormat::Tga;
  if (ext == "ico") return ConvertFormat::Ico;
  return ConvertFormat::Png;
}

std::string convert_source_extension(const fs::path& source) {
  if (!source.has_filename()) return "";
  return ascii_lower(split_name(lossy_name(source)).second);
}

fs::path convert_output_path(const fs::path& source, const ConvertOptions& options) {
  const fs::path folder = options.output_folder ? *options.output_folder : source.parent_path();
  // A path that is empty or ends in a slash has no file name; its output is called "image".
  const std::string stem = source.has_filename() ? split_name(lossy_name(source)).first : std::string("image");
  const ConvertFormat format = convert_output_format(options.output_format, convert_source_extension(source));
  // Joined as text because replace_extension would cut a stem that holds a dot: a.b.png must
  // become a.b.jpg, not a.jpg.
  return folder / (stem + options.name_suffix + "." + convert_format_extension(format));
}

fs::path unique_output_path(const fs::path& path) {
  if (!exists_here(path)) return path;
  const auto [stem, ext] = split_name(lossy_name(path));
  const std::string tail = ext.empty() ? std::string() : "." + ext;
  // With a.jpg and "a (2).jpg" both present, 2 is taken and "a (3).jpg" is returned. The extension
  // stays last, so the file keeps its type.
  for (uint64_t n = 2;; ++n) {
    fs::path candidate = path.parent_path() / (stem + " (" + std::to_string(n) + ")" + tail);
    if (!exists_here(candidate)) return candidate;
  }
}

// Stays in the output's own folder so that the final rename does not have to cross file systems.
fs::path convert_temp_path(const fs::path& output) {
  return output.parent_path() / ("." + output.filename().native() + ".qm-tmp");
}

}  // namespace quillmoor
