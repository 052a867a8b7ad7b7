// The picture of an entry kind (icon name, emoji glyph, whether a thumbnail
// can be drawn) and what the hover preview of a path shows.
#pragma once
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

// Image extensions the decoders accept (ASCII case ignored, at most 15 bytes).
bool is_image_extension(std::string_view extension);
// The shared video list (ASCII case ignored, at most 15 bytes).
bool is_video_extension(std::string_view extension);
// The camera RAW extensions (ASCII case ignored).
bool is_raw_extension(std::string_view extension);
// doc, xls, ppt, odt, ods, odp, docx, xlsx, pptx (ASCII case ignored).
bool is_office_extension(std::string_view extension);

// The lower-cased text after the last dot of the path's last component; empty
// for "..", a name without a dot or one whose only dot comes first.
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
