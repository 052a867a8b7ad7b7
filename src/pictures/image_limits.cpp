/*
 * Turns the decoders' limits into yes-or-no checks and into error texts in the interface language.
 * check_declared_size joins the two: it gives either nothing or the text to show, so a decoder can
 * pass the error on unchanged.
 */
#include "pictures/image_limits.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/errno_text.h"
#include "platform/files.h"
#include "text/lang.h"

namespace quillmoor {

// Each side is tested before the product, which then stays within 10^16 and cannot wrap. Without
// that, 2^32 x 2^32 would wrap to 0 and pass.
bool raster_size_allowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxRasterPixels && height <= kMaxRasterPixels &&
         width * height <= kMaxRasterPixels;
}

std::string raster_too_large_text(uint64_t width, uint64_t height) {
  // A side of 0 is refused by the same check, but it is no size at all.
  if (width == 0 || height == 0)
    return fmt::format(fmt::runtime(tr("The picture has no pixels ({}x{}).", "L'image n'a aucun pixel ({}x{}).")),
                       width, height);
  // The format string is chosen at run time, so its placeholders are not checked at compile time:
  // both languages must take the same arguments.
  return fmt::format(fmt::runtime(tr("The picture is too large ({}x{}).", "L'image est trop grande ({}x{}).")), width,
                     height);
}

std::string truncated_image_text() {
  return tr("The image data ends before the picture is complete (truncated or damaged file).",
            "Les donnees de l'image s'arretent avant la fin de l'image (fichier tronque ou abime).");
}

std::string invalid_image_text(std::string_view format) {
  return fmt::format(fmt::runtime(tr("The file is not a valid {} image.", "Le fichier n'est pas une image {} valide.")),
                     format);
}

std::expected<void, std::string> check_declared_size(uint64_t width, uint64_t height, uint64_t needed,
                                                     uint64_t available) {
  // The pixel limit comes first, so an oversized picture is reported as too large even when its
  // data is also short. Needing exactly what is available passes.
  if (!raster_size_allowed(width, height)) return std::unexpected(raster_too_large_text(width, height));
  if (needed > available) return std::unexpected(truncated_image_text());
  return {};
}

std::expected<std::string, std::string> read_picture_bytes(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file_code(path, kMaxRasterFileBytes);
  if (!bytes) return std::unexpected(platform::errno_text_and_code(bytes.error()));
  return std::move(*bytes);
}

}  // namespace quillmoor
