/*
 * Lower-cases UTF-8 text in one pass: decode_utf8_at reads a code point and moves the index,
 * lower_code_point maps it, append_utf8 writes the result. ASCII skips this path. Broken bytes
 * come out as U+FFFD, so the result can differ from the input in more than case.
 */
#include "text_lower.h"

#include <unicode/uchar.h>

namespace quillmoor {

char32_t decode_utf8_at(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0;
  // Range of the second byte; later bytes use 0x80 to 0xBF. E0 80 80, an overlong form, fails
  // because E0 raises the lower bound to 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t j = 1; j < len; ++j) {
    unsigned char cc = static_cast<unsigned char>(s[i + j]);
    unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (cc < l || cc > h) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t lower_code_point(char32_t cp, char32_t out[2]) {
  if (cp < 0x80) {
    out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return 1;
  }
  // The one unconditional full lower-case mapping that is longer than the
  // simple one: capital I with dot above becomes i + combining dot above.
  if (cp == 0x130) {
    out[0] = 'i';
    out[1] = 0x307;
    return 2;
  }
  // Code points without a lower-case form come back unchanged, U+FFFD included. Neighbours are not
  // looked at, so a capital sigma becomes U+03C3 even at the end of a word.
  out[0] = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
  return 1;
}

std::string lower_text(std::string_view text) {
  std::string out;
  // Only a first guess: U+0130 takes two bytes and its lower-case form three, so the string may
  // still grow.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t low[2];
    size_t n = lower_code_point(decode_utf8_at(text, i), low);
    for (size_t k = 0; k < n; ++k) append_utf8(out, low[k]);
  }
  return out;
}

}  // namespace quillmoor
