// Text building without allocation, for code that runs in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmoor::platform {

// Appends into a fixed buffer; what does not fit is cut off. Always
// NUL-terminated.
class SafeText {
 public:
  SafeText(char* buf, size_t cap) : buf_(buf), cap_(cap) { buf_[0] = '\0'; }

  SafeText& str(const char* s) {
    while (s && *s) put(*s++);
    return *this;
  }
  SafeText& bytes(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
    return *this;
  }
  SafeText& ch(char c) {
    put(c);
    return *this;
  }
  // Decimal, at least `width` digits with leading zeros.
  SafeText& dec(int64_t v, int width = 0) {
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0) put('-');
    return udec(u, width);
  }
  SafeText& udec(uint64_t u, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && n < 24);
    for (int i = n; i < width; ++i) put('0');
    while (n) put(tmp[--n]);
    return *this;
  }
  // Upper-case hexadecimal, at least `width` digits with leading zeros.
  SafeText& hex(uint64_t u, int width = 0) {
    static const char digits[] = "0123456789ABCDEF";
    char tmp[16];
    int n = 0;
    do {
      tmp[n++] = digits[u & 15];
      u >>= 4;
    } while (u && n < 16);
    for (int i = n; i < width; ++i) put('0');
    while (n) put(tmp[--n]);
    return *this;
  }

  const char* data() const { return buf_; }
  size_t size() const { return len_; }

 private:
  void put(char c) {
    if (len_ + 1 < cap_) {
      buf_[len_++] = c;
      buf_[len_] = '\0';
    }
  }
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

}  // namespace quillmoor::platform
