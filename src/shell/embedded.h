// Data compiled into the program (see cmake/embed.cmake).
#pragma once

#include <cstddef>

namespace quillmoor::embedded {

// The 256x256 RGBA application image (assets/icon/quillmoor.png).
extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;

}  // namespace quillmoor::embedded
