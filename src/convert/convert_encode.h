// A decoded picture into the bytes of a target format, with the pixel
// conversion that format asks for.
#pragma once

#include <cstdint>

#include "convert/convert_options.h"
#include "pictures/image_encode.h"

namespace quillmoor {

// `format` must be resolved (not SameAsSource); quality is clamped to 1..100.
EncodedBytes encode_for_format(Picture picture, ConvertFormat format, uint8_t quality);

}  // namespace quillmoor
