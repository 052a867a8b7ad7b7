#include "search/mask_match.h"

namespace quillmoor {

bool mask_matches(std::u32string_view mask, std::u32string_view name) {
  size_t m = 0, n = 0;
  // Where the last '*' stood and the name position it is retried from: a
  // later star supersedes an earlier one, so one retry point is enough.
  size_t star = std::u32string_view::npos, retry = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      star = m++;
      retry = n;
    } else if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (star != std::u32string_view::npos) {
      m = star + 1;
      n = ++retry;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

}  // namespace quillmoor
