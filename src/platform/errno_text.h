// The system's wording of an errno value, as the platform layer reports failures.
#pragma once

#include <cstring>
#include <string>

namespace quillmoor::platform {

inline std::string errno_text(int err) { return std::strerror(err); }

}  // namespace quillmoor::platform
