// Renderers that make a picture of a document or a photo for previews. The
// decoders behind them are not part of this build yet: each answers nothing,
// which every caller shows as a failed rendering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "lucide.h"

namespace quillmoor {

// The embedded picture of a camera RAW photo, within max_width x max_height.
std::optional<RgbaImage> raw_thumbnail_rgba(const std::filesystem::path& path, uint32_t max_width,
                                            uint32_t max_height);
// The first page of a PDF document, its longer side `size` pixels.
std::optional<RgbaImage> render_pdf_thumbnail(const std::filesystem::path& path, uint32_t size);
// The desktop's thumbnail of a video or office document.
std::optional<RgbaImage> shell_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);

}  // namespace quillmoor
