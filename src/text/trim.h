// White space trimming for every typed field that is trimmed before use.
#pragma once

#include <string_view>

namespace quillmoor {

// `text` without the Unicode white space (the White_Space property: the ASCII
// blanks, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at both ends. Bytes that are not UTF-8 are never white
// space: they stay, untouched, with what lies between them.
std::string_view trim_white_space(std::string_view text);

// Nothing is left once trimmed.
bool is_blank(std::string_view text);

}  // namespace quillmoor
