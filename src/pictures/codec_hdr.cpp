// Radiance RGBE (.hdr): flat, old-style run-length and adaptive run-length
// scanlines, delivered as RGB 32-bit float.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// Turns a Radiance file into top-down rows of three floats per pixel. decode_hdr walks the text
// header, reads the resolution line and checks the declared size before it allocates pixels. It
// then calls read_scanline once per row with a single ByteReader, so each row starts where the
// last one ended. read_scanline leaves interleaved RGBE bytes in a shared row buffer, which
// decode_hdr expands to floats. A scanline it refuses is reported as truncated, whether damaged or
// cut short.
std::string hdr_invalid() { return invalid_image_text("HDR"); }

// Reads one scanline of RGBE quadruples; false when the data runs out or is damaged.
bool read_scanline(ByteReader& r, uint32_t w, uint8_t* out) {
  if (w >= 8 && w <= 0x7FFF && r.has(4)) {
    // The marker is read from a copy, so without a match r still stands at these four bytes and
    // the flat path reads them as the first pixel.
    ByteReader peek = r;
    const uint8_t a = peek.u8(), b = peek.u8(), c = peek.u8(), d = peek.u8();
    if (a == 2 && b == 2 && !(c & 0x80)) {
      // The marker repeats the width, high byte first: 640 is stored as 2, 2, 2, 128.
      if ((uint32_t(c) << 8 | d) != w) return false;
      r = peek;
      for (int ch = 0; ch < 4; ++ch)
        for (uint32_t x = 0; x < w;) {
          uint32_t n = r.u8();
          if (!r.ok() || n == 0) return false;
          // Counts above 128 are runs (131 repeats one byte 3 times); 1 to 128 announce that many
          // literal bytes. Neither may pass the end of its channel's row.
          if (n > 128) {
            n -= 128;
            const uint8_t v = r.u8();
            if (!r.ok() || x + n > w) return false;
            for (; n > 0; --n) out[(x++) * 4 + uint32_t(ch)] = v;
          } else {
            if (x + n > w || !r.has(n)) return false;
            for (; n > 0; --n) out[(x++) * 4 + uint32_t(ch)] = r.u8();
          }
        }
      return true;
    }
  }
  // Flat quadruples, where (1, 1, 1, n) repeats the previous one.
  uint32_t shift = 0;
  for (uint32_t x = 0; x < w;) {
    auto q = r.bytes(4);
    if (!r.ok()) return false;
    if (q[0] == 1 && q[1] == 1 && q[2] == 1) {
      if (x == 0 || shift > 24) return false;
      // Consecutive repeat markers add higher bytes of the count: 44 and then 1 give 44 + 256 =
      // 300 repeats. An ordinary pixel resets the shift.
      uint64_t n = uint64_t(q[3]) << shift;
      if (x + n > w) return false;
      for (; n > 0; --n, ++x) std::memcpy(&out[x * 4], &out[(x - 1) * 4], 4);
      shift += 8;
    } else {
      std::memcpy(&out[x * 4], q.data(), 4);
      ++x;
      shift = 0;
    }
  }
  return true;
}

}  // namespace

StillResult decode_hdr(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "#?")) return std::unexpected(hdr_invalid());
  // Header lines up to an empty one, then the resolution line.
  size_t at = 0;
  auto line = [&]() -> std::optional<std::string> {
    const size_t start = at;
    while (at < data.size() && data[at] != '\n') ++at;
    if (at >= data.size() || at - start > 4096) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(data.data() + start), at - start);
    ++at;
    return s;
  };
  while (true) {
    auto l = line();
    if (!l) return std::unexpected(truncated_image_text());
    if (l->empty()) break;
    if (l->rfind("FORMAT=", 0) == 0 && *l != "FORMAT=32-bit_rle_rgbe") return std::unexpected(hdr_invalid());
  }
  auto res = line();
  if (!res) return std::unexpected(truncated_image_text());
  char ys = 0, xs = 0, yc = 0, xc = 0;
  unsigned long long h = 0, w = 0;
  if (std::sscanf(res->c_str(), "%c%c %llu %c%c %llu", &ys, &yc, &h, &xs, &xc, &w) != 6 || yc != 'Y' || xc != 'X' ||
      xs != '+' || (ys != '-' && ys != '+'))
    return std::unexpected(hdr_invalid());
  // A run packet covers at most 127 pixels of one channel in two bytes.
  if (auto ok = check_declared_size(w, h, w * h / 64, data.size() - at); !ok) return std::unexpected(ok.error());
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h), p.layout = PixelLayout::Rgb32F;
  p.data.resize(size_t(w * h) * 12);
  std::vector<uint8_t> rgbe(size_t(w) * 4);
  ByteReader r(data, at);
  for (uint64_t y = 0; y < h; ++y) {
    if (!read_scanline(r, uint32_t(w), rgbe.data())) return std::unexpected(truncated_image_text());
    // With -Y the first scanline is the top row; with +Y it is the bottom one, so rows are stored
    // from h - 1 upwards.
    float* out = reinterpret_cast<float*>(&p.data[size_t((ys == '-' ? y : h - 1 - y) * w) * 12]);
    for (uint64_t x = 0; x < w; ++x) {
      const uint8_t* q = &rgbe[x * 4];
      // The shared exponent is biased by 128, and 8 more scales the byte mantissas: (128, 64, 32,
      // 129) gives f = 1/128 and the pixel (1.0, 0.5, 0.25). Exponent 0 means black.
      const float f = q[3] ? std::ldexp(1.0f, int(q[3]) - 136) : 0.0f;
      for (int c = 0; c < 3; ++c) out[x * 3 + uint64_t(c)] = q[c] * f;
    }
  }
  still.file_layout = p.layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
