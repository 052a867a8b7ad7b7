// Size and time texts shared by every view.
#pragma once

#include <cstdint>
#include <string>

namespace quillmoor {

// 1536 -> "1.50 kB", 2048 -> "2 kB", 500 -> "500 B".
std::string format_size(uint64_t bytes);

}  // namespace quillmoor
