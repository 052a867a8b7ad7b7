#include "text/natural_order.h"

#include <algorithm>

#include "text/text_lower.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

int three_way(bool a, bool b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Reads a text as a stream of lower-cased code points.
class LowerReader {
 public:
  explicit LowerReader(std::string_view text) : text_(text) { advance(); }

  bool at_end() const { return at_end_; }
  char32_t peek() const { return current_; }

  void advance() {
    if (has_extra_) {
      current_ = extra_;
      has_extra_ = false;
      return;
    }
    if (pos_ >= text_.size()) {
      at_end_ = true;
      return;
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) {
      current_ = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      ++pos_;
      return;
    }
    char32_t low[2];
    size_t n = lower_code_point(decode_utf8_at(text_, pos_), low);
    current_ = low[0];
    if (n == 2) {
      extra_ = low[1];
      has_extra_ = true;
    }
  }

  void skip_white_space() {
    while (!at_end_ && is_white_space(current_)) advance();
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  char32_t current_ = 0;
  char32_t extra_ = 0;
  bool has_extra_ = false;
  bool at_end_ = false;
};

bool digit_here(const LowerReader& r) { return !r.at_end() && is_digit(r.peek()); }

// Runs where either starts with 0: the first differing digit decides; the run
// that ends first is smaller.
int compare_left_aligned(LowerReader& a, LowerReader& b) {
  while (true) {
    bool da = digit_here(a), db = digit_here(b);
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return 1;
    if (a.peek() != b.peek()) return a.peek() < b.peek() ? -1 : 1;
    a.advance();
    b.advance();
  }
}

// Other runs: the longer is larger; equal lengths go by the first difference.
int compare_right_aligned(LowerReader& a, LowerReader& b) {
  int bias = 0;
  while (true) {
    bool da = digit_here(a), db = digit_here(b);
    if (!da && !db) return bias;
    if (!da) return -1;
    if (!db) return 1;
    if (bias == 0 && a.peek() != b.peek()) bias = a.peek() < b.peek() ? -1 : 1;
    a.advance();
    b.advance();
  }
}

}  // namespace

int natural_compare_ignore_case(std::string_view a, std::string_view b) {
  // Fast path over the common ASCII start: no digits, no white space, no
  // skipping, so both sides stay at the same offset.
  size_t i = 0;
  const size_t common = std::min(a.size(), b.size());
  for (; i < common; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) >= 0x80) break;
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (is_digit(ca) || is_digit(cb) || is_white_space(ca) || is_white_space(cb)) break;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  LowerReader ra(a.substr(i)), rb(b.substr(i));
  while (true) {
    ra.skip_white_space();
    rb.skip_white_space();
    if (ra.at_end() || rb.at_end()) return three_way(!ra.at_end(), !rb.at_end());
    char32_t ca = ra.peek(), cb = rb.peek();
    if (is_digit(ca) && is_digit(cb)) {
      int r = (ca == '0' || cb == '0') ? compare_left_aligned(ra, rb) : compare_right_aligned(ra, rb);
      if (r != 0) return r;
      continue;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    ra.advance();
    rb.advance();
  }
}

}  // namespace quillmoor
