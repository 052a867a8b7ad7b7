// Which built-in viewer handles a file, by its extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor {

// Pdf covers PDF documents and comic-book archives.
enum class ViewerKind : uint8_t { Image = 0, Pdf = 1, Video = 2 };

// The extension without its dot, ASCII case ignored; nothing when no
// built-in viewer takes the file.
std::optional<ViewerKind> viewer_kind_for_extension(std::string_view extension);

// cbz, cbr, cb7, cbt (exactly three bytes, ASCII case ignored).
bool is_comic_extension(std::string_view extension);

}  // namespace quillmoor
