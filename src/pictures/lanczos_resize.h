// Resampling with the 3-lobe Lanczos filter, in any pixel layout, widened to
// the reduction when shrinking so that every source pixel counts.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

namespace quillmoor {

// A picture of exactly width x height (both at least 1) in the source's layout.
Picture resize_lanczos3(const Picture& source, uint32_t width, uint32_t height);

}  // namespace quillmoor
