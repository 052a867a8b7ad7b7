/*
 * Turns raw path bytes into displayable UTF-8 and holds the language flag read by the text
 * helpers. lossy_utf8 copies ASCII directly and asks utf8_sequence about the rest, which either
 * measures a valid sequence or tells how many bytes one replacement character stands for.
 */
#include "queue_text.h"

namespace quillmoor {

std::atomic<uint8_t> app_language{0};

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Number of bytes of the valid sequence starting at s[i], or 0 with
// `consumed` set to how many bytes belong to the broken one.
size_t utf8_sequence(std::string_view s, size_t i, size_t& consumed) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) { len = 3; hi = 0x9F; }  // no surrogates
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }
  // A bad lead byte uses up one byte, so the caller's loop still advances.
  consumed = 1;
  if (len == 0) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // Counts the good prefix: E2 82 41 fails at 41 with `consumed` 2, giving one U+FFFD and then a
    // normal "A".
    consumed = k + 1;
  }
  return len;
}
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    size_t consumed = 0;
    if (size_t len = utf8_sequence(bytes, i, consumed)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

}  // namespace quillmoor
