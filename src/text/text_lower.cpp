#include "text/text_lower.h"
#include "text/utf8.h"

#include <unicode/uchar.h>

namespace quillmoor {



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
  out[0] = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
  return 1;
}

std::string lower_text(std::string_view text) {
  std::string out;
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
