#include "text/trim.h"

#include "text/utf8.h"

namespace quillmoor {

std::string_view trim_white_space(std::string_view text) {
  // Decoded from the start so that a space is only recognised as a whole,
  // valid sequence: the tail of a broken one is not mistaken for it.
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (!is_white_space(decode_utf8_at(text, i))) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quillmoor
