#include "search/line_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "search/search_worker.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

bool Utf8Stream::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (need_ == 0) {
      // Plain ASCII eight bytes at a time.
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) break;
        p += 8;
      }
      if (p == end) break;
      const unsigned char b = *p++;
      if (b < 0x80) continue;
      lo_ = 0x80;
      hi_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) need_ = 1;
      else if (b == 0xE0) { need_ = 2; lo_ = 0xA0; }
      else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) need_ = 2;
      else if (b == 0xED) { need_ = 2; hi_ = 0x9F; }  // no surrogates
      else if (b == 0xF0) { need_ = 3; lo_ = 0x90; }
      else if (b >= 0xF1 && b <= 0xF3) need_ = 3;
      else if (b == 0xF4) { need_ = 3; hi_ = 0x8F; }
      else return false;
    } else {
      const unsigned char b = *p++;
      if (b < lo_ || b > hi_) return false;
      lo_ = 0x80;
      hi_ = 0xBF;
      --need_;
    }
  }
  return true;
}

std::string hit_line_text(std::string_view line) {
  const std::string_view text = trim_white_space(line);
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < kSearchLineTextChars) {
    decode_utf8_at(text, i);
    ++chars;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

namespace {

class LineScanner {
 public:
  LineScanner(const ContentMatcher& matcher, std::vector<LineHit>& hits) : matcher_(matcher), hits_(hits) {}

  // Whole lines, each ending with '\n'.
  void whole_lines(std::string_view block) {
    size_t pos = 0;
    if (skipping_) {  // the rest of a line already tested on its first part
      const char* nl = static_cast<const char*>(memchr(block.data(), '\n', block.size()));
      pos = static_cast<size_t>(nl - block.data()) + 1;
      skipping_ = false;
      ++line_;
    }
    size_t cr_line = 0;  // start of the next line that holds a '\r', or the block's size
    bool cr_known = false;
    while (pos < block.size()) {
      const std::string_view rest = block.substr(pos);
      size_t candidate = 0;
      if (matcher_.stops_at_carriage_returns()) {
        // The lines before the next one with a '\r' go as one block, that
        // line alone. The '\r' is looked for once per block, not per call.
        if (!cr_known || cr_line < pos) {
          const void* cr = memchr(block.data() + pos, '\r', block.size() - pos);
          cr_line = cr ? block.rfind('\n', size_t(static_cast<const char*>(cr) - block.data())) + 1 : block.size();
          if (cr_line < pos) cr_line = pos;
          cr_known = true;
        }
        const size_t clean = cr_line - pos;
        candidate = clean == 0 ? 0 : matcher_.next_candidate(rest.substr(0, clean));
        if (candidate >= clean && clean < rest.size()) candidate = clean;
      } else {
        candidate = matcher_.next_candidate(rest);
      }
      // A pattern that matches the empty text (^$) finds it after the last
      // line feed too, where no line starts.
      if (candidate >= rest.size()) {
        line_ += count_newlines(rest);
        return;
      }
      // Back to the start of the candidate's line.
      size_t line_start = candidate;
      while (line_start > 0 && rest[line_start - 1] != '\n') --line_start;
      line_ += count_newlines(rest.substr(0, line_start));
      const size_t line_end = rest.find('\n', candidate);
      test(rest.substr(line_start, line_end - line_start));
      ++line_;
      pos += line_end + 1;
    }
  }

  // The start of a line longer than the limit, or a last line without '\n'.
  void partial_line(std::string_view text, bool more_follows) {
    test(text);
    if (more_follows) skipping_ = true;
  }

  bool skipping() const { return skipping_; }

 private:
  static uint32_t count_newlines(std::string_view text) {
    uint32_t n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p))))) {
      ++n;
      ++p;
    }
    return n;
  }

  void test(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (matcher_.line_matches(line)) hits_.push_back(LineHit{line_, hit_line_text(line)});
  }

  const ContentMatcher& matcher_;
  std::vector<LineHit>& hits_;
  uint32_t line_ = 1;
  bool skipping_ = false;
};

}  // namespace

ReadBuffer::ReadBuffer() = default;
ReadBuffer::~ReadBuffer() { std::free(data_); }

void ReadBuffer::reserve_after(size_t used, size_t more) {
  if (used + more <= capacity_) return;
  const size_t grown = std::max(used + more, capacity_ * 2);
  char* fresh = static_cast<char*>(std::realloc(data_, grown));
  if (!fresh) throw std::bad_alloc();
  data_ = fresh;
  capacity_ = grown;
}

ScanEnd scan_file_lines(int fd, const ContentMatcher& matcher, std::vector<LineHit>& hits, ReadBuffer& buffer,
                        const std::atomic<bool>& cancel) {
  LineScanner scanner(matcher, hits);
  Utf8Stream utf8;
  size_t used = 0;  // bytes of an unfinished line kept at the buffer's start
  // Bytes of an over-long line after its tested part are only validated.
  bool discarding = false;
  while (true) {
    // A big file (or one that only grows) must not hold a cancelled search.
    if (cancel.load(std::memory_order_relaxed)) return ScanEnd::Cancelled;
    buffer.reserve_after(used, kSearchReadStep);
    ssize_t got;
    do got = ::read(fd, buffer.data() + used, kSearchReadStep);
    while (got < 0 && errno == EINTR);
    if (got < 0) return ScanEnd::Unreadable;
    if (!utf8.feed(std::string_view(buffer.data() + used, static_cast<size_t>(got)))) return ScanEnd::Unreadable;
    used += static_cast<size_t>(got);
    const std::string_view view(buffer.data(), used);
    if (got == 0) {
      if (!utf8.finish()) return ScanEnd::Unreadable;
      if (used > 0 && !discarding) scanner.partial_line(view, false);
      return ScanEnd::Read;
    }
    if (discarding) {
      if (view.find('\n') == std::string_view::npos) {
        used = 0;
        continue;
      }
      discarding = false;
      // The scanner steps over the rest of the line itself.
    }
    const size_t last_nl = view.rfind('\n');
    size_t kept_from = 0;
    if (last_nl != std::string_view::npos) {
      scanner.whole_lines(view.substr(0, last_nl + 1));
      kept_from = last_nl + 1;
    }
    if (used - kept_from > kSearchLineLimit) {
      scanner.partial_line(view.substr(kept_from, kSearchLineLimit), true);
      discarding = true;
      used = 0;
      continue;
    }
    std::memmove(buffer.data(), buffer.data() + kept_from, used - kept_from);
    used -= kept_from;
  }
}

}  // namespace quillmoor
