// The EXIF orientation values applied to a picture of any layout.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

namespace quillmoor {

// 2 mirror, 3 rotate 180, 4 flip, 5 rotate 90 clockwise then mirror, 6 rotate
// 90 clockwise, 7 rotate 270 clockwise then mirror, 8 rotate 270 clockwise;
// every other value leaves the picture as it is.
Picture apply_exif_orientation(Picture picture, uint16_t orientation);

}  // namespace quillmoor
