// Windows icon files: the largest picture of the directory, whose payload is
// either a PNG file or a headerless BMP with an AND transparency mask.
#pragma once

#include <cstdint>
#include <span>

#include "pictures/raster_decoders.h"

namespace quillmoor {

RasterResult decode_ico_memory(std::span<const uint8_t> data);

}  // namespace quillmoor
