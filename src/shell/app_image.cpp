/*
 * Decodes the PNG compiled into the program to RGBA pixels with libpng's simplified API, giving
 * nothing if either read step fails.
 */
#include "shell/app_image.h"

#include <png.h>

#include "shell/embedded.h"

namespace quillmoor {

std::optional<AppImage> decode_embedded_image() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, embedded::app_icon_png, embedded::app_icon_png_size))
    return std::nullopt;
  // Set before the size is computed, so PNG_IMAGE_SIZE counts four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  AppImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace quillmoor
