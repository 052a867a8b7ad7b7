// Full Unicode lower-casing of UTF-8 text, one code point at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace quillmoor {


// Lower-cases one code point into at most two (only U+0130 needs two).
// Returns how many were written.
size_t lower_code_point(char32_t cp, char32_t out[2]);

std::string lower_text(std::string_view utf8);

}  // namespace quillmoor
