// What an image conversion does: the target format, its quality, the size
// rule, where outputs go and what happens when one already exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pictures/image_decode.h"

namespace quillmoor {

enum class ConvertFormat : uint8_t {
  SameAsSource = 0, Jpeg = 1, Png = 2, WebP = 3, Avif = 4, Tiff = 5, Bmp = 6, Gif = 7, Tga = 8, Ico = 9
};
inline constexpr uint8_t kConvertFormatCount = 10;

enum class ExistsPolicy : uint8_t { Rename = 0, Replace = 1, Skip = 2 };

struct ConvertOptions {
  ConvertFormat output_format = ConvertFormat::Jpeg;
  uint8_t quality = 90;  // JPEG and AVIF; 0 counts as 1, above 100 as 100
  ResizeSpec resize;
  bool enlarge = false;
  std::optional<std::filesystem::path> output_folder;  // none: beside each source
  std::string name_suffix;
  ExistsPolicy exists_policy = ExistsPolicy::Rename;
};

// The dialog's label in the interface language.
std::string convert_format_label(ConvertFormat format);
// The extension written, without its dot; "" for SameAsSource.
const char* convert_format_extension(ConvertFormat format);

}  // namespace quillmoor
