// The system's wording of an errno value, as the platform layer reports failures.
#pragma once

#include <cstring>
#include <string>

namespace quillmoor::platform {

inline std::string errno_text(int err) { return std::strerror(err); }

// The wording followed by the code in decimal, as failures reach the user
// where the code is part of the text ("No such file or directory (os error 2)").
inline std::string errno_text_and_code(int err) { return errno_text(err) + " (os error " + std::to_string(err) + ")"; }

}  // namespace quillmoor::platform
