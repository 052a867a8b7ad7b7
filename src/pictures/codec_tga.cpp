// Truevision TGA: colour-mapped, true-colour and grey pictures, plain or
// run-length coded. TGA has no signature, so a file is taken as TGA only
// when the caller names the format.
#include <algorithm>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

std::string tga_invalid() { return invalid_image_text("TGA"); }

// One stored pixel of `bytes` bytes to R G B A.
void expand(const uint8_t* s, uint32_t bytes, bool grey, uint8_t* out) {
  // The second byte of a 16-bit grey pixel is its alpha.
  if (grey) {
    out[0] = out[1] = out[2] = s[0];
    out[3] = bytes == 2 ? s[1] : 255;
  } else if (bytes == 2) {
    // Five bits per colour, scaled so that 31 becomes 255 and 16 becomes 131. The top bit is
    // ignored, and decode_tga likewise gives such pictures no alpha.
    const uint16_t v = uint16_t(s[0] | s[1] << 8);
    out[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
    out[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
    out[2] = uint8_t((v & 31) * 255 / 31);
    out[3] = 255;
  } else {
    // TGA stores blue first.
    out[0] = s[2], out[1] = s[1], out[2] = s[0];
    out[3] = bytes == 4 ? s[3] : 255;
  }
}

}  // namespace

StillResult decode_tga(std::span<const uint8_t> data) {
  ByteReader r(data);
  const uint8_t id_length = r.u8(), map_type = r.u8(), type = r.u8();
  const uint16_t map_first = r.le16(), map_length = r.le16();
  const uint8_t map_bits = r.u8();
  // The picture's origin on the screen, which is not used.
  r.skip(4);
  const uint64_t w = r.le16(), h = r.le16();
  const uint8_t bits = r.u8(), descriptor = r.u8();
  if (!r.ok()) return std::unexpected(truncated_image_text());
  // The low three bits give the kind and bit 3 the run-length coding, so type 10 is true colour
  // with runs. The limit of 11 below refuses values such as 17, whose low bits alone would look
  // valid.
  const uint8_t base = type & 7;
  const bool rle = type & 8;
  if ((base != 1 && base != 2 && base != 3) || type > 11 || map_type > 1 || (base == 1 && map_type != 1))
    return std::unexpected(tga_invalid());
  const bool mapped = base == 1, grey = base == 3;
  if ((mapped && bits != 8) || (grey && bits != 8 && bits != 16) ||
      (base == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
    return std::unexpected(tga_invalid());
  r.skip(id_length);
  // The colour map, expanded once.
  std::vector<std::array<uint8_t, 4>> map;
  const uint32_t map_bytes = (map_bits + 7u) / 8;
  // Read even when the pixels do not use it, because the pixel data begins only after the map.
  if (map_type == 1) {
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return std::unexpected(tga_invalid());
    auto entries = r.bytes(size_t(map_length) * map_bytes);
    if (!r.ok()) return std::unexpected(truncated_image_text());
    // Pixel values count from zero, so the entries below map_first exist too and stay all zero.
    map.resize(size_t(map_first) + map_length);
    for (size_t i = 0; i < map_length; ++i) expand(&entries[i * map_bytes], map_bytes, false, map[map_first + i].data());
  }
  // Rounds 15 bits up to 2 bytes. With runs, 300 pixels of 24 bits need at least (300 + 127) / 128
  // = 3 packets of 4 bytes, 12 in all.
  const uint32_t pixel_bytes = (bits + 7u) / 8;
  // A run packet holds at most 128 pixels in 1 + pixel_bytes bytes.
  const uint64_t needed = rle ? (w * h + 127) / 128 * (1 + pixel_bytes) : w * h * pixel_bytes;
  if (auto ok = check_declared_size(w, h, needed, r.remaining()); !ok) return std::unexpected(ok.error());

  const bool alpha = grey ? bits == 16 : mapped ? map_bits == 32 : bits == 32;
  const PixelLayout layout = grey ? (alpha ? PixelLayout::La8 : PixelLayout::L8) : alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  // Pixels are gathered in the order of the file, always as RGBA; turning them the right way round
  // is left to the last loop.
  std::vector<uint8_t> rgba(size_t(w * h) * 4);
  auto put_pixel = [&](size_t i, const uint8_t* s) -> bool {
    uint8_t* out = &rgba[i * 4];
    if (mapped) {
      // The map may hold fewer than 256 entries, so the index has to be checked.
      if (s[0] >= map.size()) return false;
      std::memcpy(out, map[s[0]].data(), 4);
    } else {
      expand(s, pixel_bytes, grey, out);
    }
    return true;
  };
  const size_t count = size_t(w * h);
  for (size_t i = 0; i < count;) {
    if (!rle) {
      auto s = r.bytes(pixel_bytes);
      if (!r.ok()) return std::unexpected(truncated_image_text());
      if (!put_pixel(i++, s.data())) return std::unexpected(tga_invalid());
      continue;
    }
    const uint8_t head = r.u8();
    // The low seven bits hold the count less one, so 0x85 repeats one pixel 6 times. A packet
    // reaching past the last pixel is cut there, which keeps put_pixel inside rgba. Packets may
    // cross from one row into the next.
    const size_t n = std::min<size_t>((head & 0x7F) + 1u, count - i);
    if (head & 0x80) {
      auto s = r.bytes(pixel_bytes);
      if (!r.ok()) return std::unexpected(truncated_image_text());
      for (size_t k = 0; k < n; ++k)
        if (!put_pixel(i++, s.data())) return std::unexpected(tga_invalid());
    } else {
      // A raw packet, with n separate pixels behind the head byte.
      auto s = r.bytes(n * pixel_bytes);
      if (!r.ok()) return std::unexpected(truncated_image_text());
      for (size_t k = 0; k < n; ++k)
        if (!put_pixel(i++, s.data() + k * pixel_bytes)) return std::unexpected(tga_invalid());
    }
  }
  // Stored bottom-up unless bit 5 says otherwise; bit 4 stores right to left.
  const bool top_down = descriptor & 0x20, right_to_left = descriptor & 0x10;
  StillImage still;
  Picture& p = still.picture;
  p.width = uint32_t(w), p.height = uint32_t(h), p.layout = layout;
  const uint32_t ch = layout_channels(layout);
  p.data.resize(size_t(w * h) * ch);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // y and x are places in the upright result. Stored bottom-up with 4 rows, output row 0 comes
      // from stored row 3.
      const uint8_t* s = &rgba[size_t(((top_down ? y : h - 1 - y) * w + (right_to_left ? w - 1 - x : x)) * 4)];
      uint8_t* d = &p.data[size_t((y * w + x) * ch)];
      // expand put the grey into the first three bytes and the alpha into the fourth, so a plain
      // copy of two bytes would take grey twice.
      if (ch <= 2) {
        d[0] = s[0];
        if (ch == 2) d[1] = s[3];
      } else {
        std::memcpy(d, s, ch);
      }
    }
  still.file_layout = layout;
  still.full_width = p.width;
  still.full_height = p.height;
  return still;
}

}  // namespace quillmoor
