// File name masks of '*' and '?'.
#pragma once

#include <string_view>

namespace quillmoor {

// Whole-name match: '*' is any run (also empty), '?' one character, every
// other character itself; no escapes, no classes. Iterative, so a mask like
// "*a*a*a*b" costs at most mask × name steps.
bool mask_matches(std::u32string_view mask, std::u32string_view name);

}  // namespace quillmoor
