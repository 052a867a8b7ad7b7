// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

std::string base64_encode(std::span<const uint8_t> bytes);

// Lenient on layout, strict on letters: white space and "=" anywhere are
// dropped, a last group of two or three letters gives one or two bytes, and a
// letter outside the alphabet (or a lone last letter) gives nothing.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace quillmoor
