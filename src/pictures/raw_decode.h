// Camera RAW files developed by LibRaw with its default processing into
// 8-bit sRGB RGB, on a thread of its own with a 128 MiB stack, joined.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "pictures/picture.h"

namespace quillmoor {

inline constexpr size_t kRawThreadStack = 134'217'728;

// The full developed picture (Rgb8), on a thread named "raw-decode".
PictureResult decode_raw_image(const std::filesystem::path& path);

// Developed within max_width x max_height (0: no limit), on an unnamed
// thread; LibRaw develops at half size when that still covers the box.
PictureResult develop_raw_within(const std::filesystem::path& path, uint32_t max_width, uint32_t max_height);

}  // namespace quillmoor
