// Bounds-checked reading of little- and big-endian fields from a byte span:
// every read past the end fails, so a short file can never be read as zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace quillmoor {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data, size_t at = 0) : data_(data), at_(at) {}

  size_t position() const { return at_; }
  size_t remaining() const { return at_ <= data_.size() ? data_.size() - at_ : 0; }
  bool ok() const { return ok_; }
  bool has(size_t n) const { return ok_ && remaining() >= n; }
  void seek(size_t at) {
    if (at > data_.size()) ok_ = false;
    else at_ = at;
  }
  void skip(size_t n) {
    if (!has(n)) ok_ = false;
    else at_ += n;
  }
  uint8_t u8() {
    if (!has(1)) return fail();
    return data_[at_++];
  }
  uint16_t le16() { return has(2) ? uint16_t(u8() | (u8() << 8)) : fail(); }
  uint32_t le32() {
    if (!has(4)) return fail();
    uint32_t v = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 | uint32_t(data_[at_ + 2]) << 16 |
                 uint32_t(data_[at_ + 3]) << 24;
    at_ += 4;
    return v;
  }
  uint16_t be16() { return has(2) ? uint16_t((u8() << 8) | u8()) : fail(); }
  uint32_t be32() {
    if (!has(4)) return fail();
    uint32_t v = uint32_t(data_[at_]) << 24 | uint32_t(data_[at_ + 1]) << 16 | uint32_t(data_[at_ + 2]) << 8 |
                 uint32_t(data_[at_ + 3]);
    at_ += 4;
    return v;
  }
  // n bytes at the position, or an empty span (and the reader failed).
  std::span<const uint8_t> bytes(size_t n) {
    if (!has(n)) {
      ok_ = false;
      return {};
    }
    auto s = data_.subspan(at_, n);
    at_ += n;
    return s;
  }

 private:
  uint8_t fail() {
    ok_ = false;
    return 0;
  }
  std::span<const uint8_t> data_;
  size_t at_ = 0;
  bool ok_ = true;
};

inline bool bytes_start_with(std::span<const uint8_t> data, std::string_view magic) {
  return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

}  // namespace quillmoor
