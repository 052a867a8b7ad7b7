// Netpbm: PBM, PGM and PPM in their ASCII and binary forms, and PAM.
#include <algorithm>
#include <cctype>
#include <string>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

std::string pnm_invalid() { return invalid_image_text("PNM"); }

// A cursor over the text parts of a file. Its position only moves forward, also when a read fails,
// and position() tells where the binary samples begin.
class Tokens {
 public:
  explicit Tokens(std::span<const uint8_t> d, size_t at) : d_(d), at_(at) {}
  size_t position() const { return at_; }
  // Skips white space and comments.
  void skip_space() {
    while (at_ < d_.size()) {
      // Skips to the line end but not over it; the next turn takes the line end as white space.
      if (d_[at_] == '#') {
        while (at_ < d_.size() && d_[at_] != '\n' && d_[at_] != '\r') ++at_;
      } else if (std::isspace(d_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }
  // Reads one digit more than allowed so that a number too long is refused instead of being split
  // in two. With the limit of 10 that is at most 11 digits, which cannot overflow 64 bits.
  std::optional<uint64_t> number(size_t max_digits = 10) {
    skip_space();
    uint64_t v = 0;
    size_t digits = 0;
    while (at_ < d_.size() && std::isdigit(d_[at_]) && digits <= max_digits) v = v * 10 + (d_[at_++] - '0'), ++digits;
    if (digits == 0 || digits > max_digits) return std::nullopt;
    return v;
  }
  // Empty only at the end of the data, which decode_pnm takes as a truncated header. A word stops
  // at 64 characters, so binary data cannot make it grow without limit.
  std::string word() {
    skip_space();
    std::string w;
    while (at_ < d_.size() && !std::isspace(d_[at_]) && w.size() < 64) w += char(d_[at_++]);
    return w;
  }
  // The single white-space byte that ends a binary header.
  bool end_header() {
    // Takes exactly one byte: the first sample may itself have the value of a white-space
    // character, such as 10, and must not be skipped.
    if (at_ >= d_.size() || !std::isspace(d_[at_])) return false;
    ++at_;
    return true;
  }
  // Plain PBM needs no space between samples, so "0110" is four of them and number() would not do.
  bool bit(uint8_t& out) {
    while (at_ < d_.size() && (std::isspace(d_[at_]) || d_[at_] == '#')) skip_space();
    if (at_ >= d_.size() || (d_[at_] != '0' && d_[at_] != '1')) return false;
    out = d_[at_++] - '0';
    return true;
  }

 private:
  std::span<const uint8_t> d_;
  size_t at_;
};

// Spreads 0..maxval over the full range, rounding down: 50 of 100 gives 50 * 255 / 100 = 127.
// Values above maxval are clamped. maxval must not be zero, which decode_pnm has ruled out.
uint16_t scale(uint64_t v, uint64_t maxval, bool wide) {
  const uint64_t top = wide ? 65535 : 255;
  if (maxval == top) return uint16_t(std::min(v, top));
  return uint16_t(std::min(v, maxval) * top / maxval);
}

}  // namespace

StillResult decode_pnm(std::span<const uint8_t> data) {
  if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '7') return std::unexpected(pnm_invalid());
  const char kind = char(data[1]);
  Tokens t(data, 2);
  uint64_t w = 0, h = 0, maxval = 1, depth = 1;
  if (kind == '7') {
    bool got_w = false, got_h = false;
    // PAM names its fields, so they may come in a different order. DEPTH and MAXVAL fall back to 1
    // when absent.
    while (true) {
      std::string key = t.word();
      if (key.empty()) return std::unexpected(truncated_image_text());
      if (key == "ENDHDR") break;
      if (key == "TUPLTYPE") {
        // The tuple type is read and dropped; the layout follows from the depth alone.
        t.word();
        continue;
      }
      auto v = t.number();
      if (!v) return std::unexpected(pnm_invalid());
      if (key == "WIDTH") w = *v, got_w = true;
      else if (key == "HEIGHT") h = *v, got_h = true;
      else if (key == "DEPTH") depth = *v;
      else if (key == "MAXVAL") maxval = *v;
      else return std::unexpected(pnm_invalid());
    }
    if (!got_w || !got_h || depth < 1 || depth > 4) return std::unexpected(pnm_invalid());
  } else {
    auto vw = t.number(), vh = t.number();
    if (!vw || !vh) return std::unexpected(truncated_image_text());
    w = *vw, h = *vh;
    // Bitmaps carry no maximum, so maxval stays 1.
    if (kind != '1' && kind != '4') {
      auto vm = t.number();
      if (!vm) return std::unexpected(truncated_image_text());
      maxval = *vm;
    }
    depth = (kind == '3' || kind == '6') ? 3 : 1;
  }
  if (maxval == 0 || maxval > 65535) return std::unexpected(pnm_invalid());
  const bool ascii = kind >= '1' && kind <= '3';
  const bool wide = maxval > 255;
  if (kind != '1' && !t.end_header()) return std::unexpected(pnm_invalid());
  const size_t start = t.position();
  // Two 10-digit sides could wrap this product, but nothing uses it before the size has passed the
  // next test.
  const uint64_t samples = w * h * depth;  // checked for overflow by the pixel limit first
  if (!raster_size_allowed(w, h)) return std::unexpected(raster_too_large_text(w, h));
  // Packed bitmap rows end on a whole byte, so 10 x 3 pixels take 2 * 3 = 6 bytes. ASCII samples
  // take at least one character each. For binary forms the figure is exact, and their loops index
  // data without a bounds test of their own.
  const uint64_t needed = kind == '4' ? (w + 7) / 8 * h : ascii ? samples : samples * (wide ? 2 : 1);
  if (auto ok = check_declared_size(w, h, needed, data.size() - start); !ok) return std::unexpected(ok.error());

  static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
  static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h);
  p.layout = wide ? k16[depth - 1] : k8[depth - 1];
  p.data.resize(p.row_bytes() * p.height);
  // Wide samples are stored in the host's byte order; memcpy avoids writing a uint16_t through a
  // byte pointer.
  auto store = [&](size_t i, uint16_t v) {
    if (wide) std::memcpy(&p.data[i * 2], &v, 2);
    else p.data[i] = uint8_t(v);
  };
  if (kind == '1') {
    for (size_t i = 0; i < samples; ++i) {
      uint8_t b = 0;
      if (!t.bit(b)) return std::unexpected(truncated_image_text());
      // In PBM a 1 is black, the reverse of a grey level.
      p.data[i] = b ? 0 : 255;
    }
  } else if (kind == '4') {
    // The highest bit is the leftmost pixel: x = 9 is bit 6 of the row's second byte.
    const uint64_t row = (w + 7) / 8;
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        p.data[y * w + x] = (data[start + y * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  } else if (ascii) {
    for (size_t i = 0; i < samples; ++i) {
      // Five digits are enough for the largest maxval, 65535.
      auto v = t.number(5);
      if (!v) return std::unexpected(truncated_image_text());
      store(i, scale(*v, maxval, wide));
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      // Netpbm stores two-byte samples high byte first.
      const uint64_t v = wide ? (uint64_t(data[start + 2 * i]) << 8 | data[start + 2 * i + 1]) : data[start + i];
      store(i, scale(v, maxval, wide));
    }
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
