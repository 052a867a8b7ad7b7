// Reading a file's content step by step and collecting its matching lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/content_matcher.h"

namespace quillmoor {

struct LineHit {
  uint32_t line = 0;  // 1-based
  std::string text;   // trimmed, first 200 characters
};

// Checks UTF-8 across arbitrary cuts of a byte stream.
class Utf8Stream {
 public:
  bool feed(std::string_view bytes);
  bool finish() const { return need_ == 0; }

 private:
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

// The line as a hit shows it: white space trimmed from both ends, then cut
// to its first kSearchLineTextChars characters.
std::string hit_line_text(std::string_view line);

// Room for one read step and the line it continues, kept from file to file
// so that a search allocates it once.
class ReadBuffer {
 public:
  ReadBuffer();
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  char* data() { return data_; }
  size_t capacity() const { return capacity_; }
  // Keeps the first `used` bytes and makes room for `more` after them.
  void reserve_after(size_t used, size_t more);

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

enum class ScanEnd {
  Read,        // the whole file; `hits` holds its matching lines
  Unreadable,  // a read failed or the content is not valid UTF-8
  Cancelled,   // the flag was raised between two steps
};

// Reads the open file to its end in bounded steps and appends every matching
// line. Unless the whole file was read, the hits found so far are
// meaningless.
ScanEnd scan_file_lines(int fd, const ContentMatcher& matcher, std::vector<LineHit>& hits, ReadBuffer& buffer,
                        const std::atomic<bool>& cancel);

}  // namespace quillmoor
