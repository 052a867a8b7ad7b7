// The picture of an entry kind (icon name, emoji glyph, whether a thumbnail
// can be drawn) and what the hover preview of a path shows.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillmoor {

namespace fs = std::filesystem;

struct GlyphTint {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const GlyphTint&) const = default;
};

struct EntryGlyph {
  std::string_view text;  // one emoji, UTF-8
  GlyphTint tint;         // unmultiplied
};

// Lucide name for the kind; the ".." flag wins over the folder flag.
std::string_view entry_icon_name(bool is_dir, bool is_parent, std::string_view extension);
EntryGlyph entry_glyph(bool is_dir, bool is_parent, std::string_view extension);
bool has_thumbnail_renderer(std::string_view extension);

// The image decoders' extension tables, in table order: the raster codecs'
// own, camera RAW, the system codecs (HEIF, AVIF, JPEG XL, JPEG XR), vector.
inline constexpr std::array<std::string_view, 25> IMAGE_EXTENSIONS = {
    "png", "apng", "jpg", "jpeg", "jpe", "jfif", "gif", "bmp", "dib", "ico", "cur", "tga", "tif",
    "tiff", "webp", "pnm", "pbm", "pgm", "ppm", "pam", "dds", "hdr", "exr", "qoi", "ff"};
inline constexpr std::array<std::string_view, 19> RAW_EXTENSIONS = {
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "raf",
    "rw2", "pef", "dng", "raw", "3fr", "erf", "mrw", "x3f", "dcr"};
inline constexpr std::array<std::string_view, 8> WIC_EXTENSIONS = {"hif", "heic", "heif", "avif",
                                                                   "jxl", "jxr", "wdp",  "hdp"};
inline constexpr std::array<std::string_view, 2> VECTOR_EXTENSIONS = {"svg", "svgz"};

// Any of the four tables (ASCII case ignored, at most 15 bytes).
bool is_image_extension(std::string_view extension);
bool is_wic_extension(std::string_view extension);
bool is_vector_extension(std::string_view extension);
// The shared video list (ASCII case ignored, at most 15 bytes).
bool is_video_extension(std::string_view extension);
// The camera RAW extensions (ASCII case ignored).
bool is_raw_extension(std::string_view extension);
// doc, xls, ppt, odt, ods, odp, docx, xlsx, pptx (ASCII case ignored).
bool is_office_extension(std::string_view extension);

// The text after the last dot of the path's last component, lower-cased in
// full Unicode; empty for "..", a name without a dot or one whose only dot
// comes first.
std::string file_name_extension(const fs::path& path);

struct PreviewImage {
  bool operator==(const PreviewImage&) const = default;
};
struct PreviewText {
  std::string text;
  bool operator==(const PreviewText&) const = default;
};
struct PreviewUnavailable {
  bool operator==(const PreviewUnavailable&) const = default;
};
using PreviewContent = std::variant<PreviewImage, PreviewText, PreviewUnavailable>;

// Reads at most 4096 bytes once. Only regular files are opened, never
// blocking: a FIFO, socket or device gives Unavailable without being opened.
PreviewContent preview_content_for(const fs::path& path);

// The hover preview of the last hovered file, kept across frames.
struct PreviewCache {
  std::optional<std::pair<fs::path, PreviewContent>> entry;
  // The cached content for `path`, computing and storing it on a new path.
  const PreviewContent& content_for(const fs::path& path);
};

}  // namespace quillmoor
