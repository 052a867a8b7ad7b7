// UTF-8 building blocks shared by every text routine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor {

// Appends one code point as UTF-8 (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t cp);

// Decodes the code point at `i` and advances past it; an invalid sequence
// gives U+FFFD and advances by one byte.
char32_t decode_utf8_at(std::string_view text, size_t& i);

// Length of the valid UTF-8 sequence at `i` (1 to 4), or 0: overlong forms,
// surrogates and code points above U+10FFFF are refused.
size_t utf8_sequence_length(std::string_view text, size_t i);
bool is_valid_utf8(std::string_view text);
// Every byte below 0x80.
bool is_ascii(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

}  // namespace quillmoor
