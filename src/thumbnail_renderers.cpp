/*
 * Answers the three thumbnail calls with nullopt at once, ignoring path and size, so no file is
 * opened here.
 */
#include "thumbnail_renderers.h"

namespace quillmoor {

std::optional<RgbaImage> raw_thumbnail_rgba(const std::filesystem::path&, uint32_t, uint32_t) { return std::nullopt; }

std::optional<RgbaImage> render_pdf_thumbnail(const std::filesystem::path&, uint32_t) { return std::nullopt; }

std::optional<RgbaImage> shell_thumbnail_rgba(const std::filesystem::path&, uint32_t) { return std::nullopt; }

}  // namespace quillmoor
