// The rows of the image viewer's information panel, in the interface
// language of the moment.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "viewers/image_viewer.h"

namespace quillmoor {

// Decimal units: 532 B, 1.50 MB, 2 GB.
std::string format_decimal_size(uint64_t bytes);

// (label, value) pairs.
std::vector<std::pair<std::string, std::string>> image_info_rows(const ImageViewer& viewer);

}  // namespace quillmoor
