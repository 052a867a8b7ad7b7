// The codecs that stand in for the Windows Imaging Component: HEIF and AVIF
// (libheif), JPEG XL (libjxl) and JPEG XR (jxrlib). Each decodes the first
// picture of a file, oriented, as RGBA 8-bit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "pictures/picture.h"

namespace quillmoor {

PictureResult decode_heif(std::span<const uint8_t> data);
PictureResult decode_jxl(std::span<const uint8_t> data);
PictureResult decode_jxr(std::span<const uint8_t> data);

enum class SystemFormat : uint8_t { Heif, Jxl, Jxr };
std::optional<SystemFormat> recognise_system_format(std::span<const uint8_t> head);

// Reads the file and decodes it with the codec its content names; the error
// names what failed inside "Format not supported (...)".
PictureResult decode_with_wic(const std::filesystem::path& path);

}  // namespace quillmoor
