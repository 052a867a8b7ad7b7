// The quick preview record (what F3 shows when no built-in viewer takes the
// file), the text preview reader and the choice of preview by extension.
// No window here: a rendered picture reaches the record through an uploader
// that the window layer supplies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pictures/lucide.h"

namespace quillmoor {

namespace fs = std::filesystem;

// A picture registered with the window layer as a texture. The keeper
// releases the texture when the last copy of the record goes.
struct PreviewTexture {
  std::string name;  // "pdf-quickview-", "raw-quickview-" or "shell-quickview-" + path
  uintptr_t id = 0;  // the window layer's texture id
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<const void> keeper;
};

namespace quick_content {
struct Text {
  std::string text;  // at most kTextPreviewMaxChars characters
};
// Loaded by the window from the path itself.
struct ImageFile {};
// A rendered picture; no texture when the renderer failed.
struct Picture {
  std::optional<PreviewTexture> texture;
};
struct Unavailable {};
}  // namespace quick_content

using QuickPreviewContent =
    std::variant<quick_content::Text, quick_content::ImageFile, quick_content::Picture, quick_content::Unavailable>;

struct QuickPreview {
  QuickPreviewContent content;
  fs::path path;
  std::optional<uint64_t> size;  // when the file's metadata could be read
};

inline constexpr uint64_t kTextPreviewMaxBytes = 2'097'152;  // larger files give no text
inline constexpr size_t kTextPreviewMaxChars = 200'000;       // Unicode scalar values

// Text with the file's first 200,000 characters, or Unavailable when the file
// cannot be read, is larger than 2 MiB or is not valid UTF-8.
QuickPreviewContent read_text_preview(const fs::path& path);

// How F3 previews a file of a lower-cased extension, first rule that fits.
enum class QuickPreviewKind : uint8_t {
  Image,           // jpeg, webp, tiff, png, jpg, gif, bmp, ico, tga, tif
  PdfThumbnail,    // pdf: first page at 1000 pixels
  RawThumbnail,    // camera RAW: embedded picture within 1400 x 1400
  ShellThumbnail,  // video and office documents: system thumbnail at 1000 pixels
  Text,            // anything else, no extension included
};
QuickPreviewKind quick_preview_kind(std::string_view lower_extension);

// The texture name of a rendered kind; empty for Image and Text.
std::string quick_preview_texture_name(QuickPreviewKind kind, const fs::path& path);

// Turns a rendered picture into a texture of the window layer; nothing when
// the upload fails. Tests and tools may leave it empty (no texture then).
using PreviewUploader = std::function<std::optional<PreviewTexture>(const RgbaImage& picture, std::string name)>;

// The record for `path`: renderers run to completion here, on the calling
// thread. Paths of servers and archives name no local file, so their
// pictures fail and their texts are Unavailable.
QuickPreview build_quick_preview(const fs::path& path, const PreviewUploader& upload);

}  // namespace quillmoor
