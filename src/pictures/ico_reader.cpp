/*
 * Decodes the best picture of an ICO or CUR file to pixels. decode_ico_memory scans the directory,
 * keeps the entry with the largest area, then the deepest colour, and looks at the first bytes of
 * its payload. A PNG goes straight to the shared raster decoder; the rest goes to decode_dib,
 * which rebuilds a BMP file for that same decoder and then applies the transparency mask. Sizes
 * from the file are checked against the data before they are used to read it.
 */
#include "pictures/ico_reader.h"

#include <cstring>

#include "text/lang.h"

namespace quillmoor {

namespace {

std::string ico_error_text() {
  return std::string(tr("The file is not a valid ICO image.", "Le fichier n'est pas une image ICO valide."));
}

// Neither reader checks bounds; callers must have made sure the bytes exist.
uint16_t le16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | (d[at + 1] << 8)); }
uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) | (uint32_t(d[at + 3]) << 24);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

struct Entry {
  uint32_t area = 0;
  uint16_t bits = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// A BMP payload is a DIB without its file header, twice as tall (colour rows
// then the 1-bit AND mask). It becomes a BMP file of the colour rows, and the
// mask clears alpha where set.
RasterResult decode_dib(std::span<const uint8_t> dib) {
  if (dib.size() < 40) return std::unexpected(ico_error_text());
  const uint32_t header = le32(dib, 0);
  const int32_t width = int32_t(le32(dib, 4));
  const int32_t double_height = int32_t(le32(dib, 8));
  const uint16_t bits = le16(dib, 14);
  const uint32_t compression = le32(dib, 16);
  const uint32_t colours_used = le32(dib, 32);
  if (header < 40 || header > dib.size() || width <= 0 || double_height <= 0 || double_height % 2 != 0)
    return std::unexpected(ico_error_text());
  const uint32_t height = uint32_t(double_height) / 2;
  if (!raster_size_allowed(uint32_t(width), height)) return std::unexpected(raster_too_large_text(uint32_t(width), height));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::unexpected(ico_error_text());
  if (colours_used > 256) return std::unexpected(ico_error_text());
  // A count of 0 means a full palette: 4 bits give 16 colours of 4 bytes, so 64 bytes.
  uint64_t palette = bits <= 8 ? uint64_t(colours_used ? colours_used : 1u << bits) * 4 : 0;
  if (compression == 3 && header == 40) palette += 12;  // the three colour masks
  const uint64_t pixel_start = header + palette;
  // Rows are padded to 4 bytes: 17 pixels of 24 bits take 51 bytes, stored as 52.
  const uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t colour_bytes = row * height;
  // The sums are 64-bit, so large header values cannot wrap round and pass this test.
  if (pixel_start + colour_bytes > dib.size()) return std::unexpected(ico_error_text());

  // The 14 bytes in front are the BMP file header; the mask stays behind the colour rows as
  // trailing data.
  std::vector<uint8_t> bmp(14 + dib.size());
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(bmp, 2, uint32_t(bmp.size()));
  put32(bmp, 10, uint32_t(14 + pixel_start));
  std::memcpy(bmp.data() + 14, dib.data(), dib.size());
  // Replaces the doubled height, for example 64 by 32, so that the mask is not taken for colour
  // rows.
  put32(bmp, 14 + 8, height);
  auto image = decode_stb_memory(bmp, RasterFormat::Bmp);
  if (!image) return std::unexpected(ico_error_text());

  const uint64_t mask_row = (uint64_t(width) + 31) / 32 * 4;
  const uint64_t mask_start = pixel_start + colour_bytes;
  // 32-bit pictures carry their own alpha. A mask cut short is ignored and the picture is still
  // returned.
  if (bits < 32 && mask_start + mask_row * height <= dib.size()) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* mask = dib.data() + mask_start + mask_row * (height - 1 - y);  // bottom-up
      // The leftmost pixel is the high bit: x = 10 tests 0x20 in byte 1.
      for (uint32_t x = 0; x < uint32_t(width); ++x)
        if (mask[x / 8] & (0x80 >> (x % 8))) image->pixels[(size_t(y) * uint32_t(width) + x) * 4 + 3] = 0;
    }
  }
  return image;
}

}  // namespace

RasterResult decode_ico_memory(std::span<const uint8_t> data) {
  if (data.size() < 6 || le16(data, 0) != 0 || (le16(data, 2) != 1 && le16(data, 2) != 2))
    return std::unexpected(ico_error_text());
  const uint16_t count = le16(data, 4);
  if (count == 0 || data.size() < 6 + size_t(count) * 16) return std::unexpected(ico_error_text());
  Entry best;
  bool found = false;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = 6 + size_t(i) * 16;
    Entry e;
    // The size is stored in one byte, where 0 stands for 256.
    const uint32_t w = data[at] ? data[at] : 256;
    const uint32_t h = data[at + 1] ? data[at + 1] : 256;
    e.area = w * h;
    e.bits = le16(data, at + 6);
    e.size = le32(data, at + 8);
    e.offset = le32(data, at + 12);
    // An entry pointing outside the file is passed over, so one damaged entry does not spoil the
    // others.
    if (e.size == 0 || uint64_t(e.offset) + e.size > data.size()) continue;
    if (!found || e.area > best.area || (e.area == best.area && e.bits > best.bits)) best = e;
    found = true;
  }
  if (!found) return std::unexpected(ico_error_text());
  std::span<const uint8_t> payload = data.subspan(best.offset, best.size);
  if (payload.size() >= 8 && std::memcmp(payload.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    auto image = decode_stb_memory(payload, RasterFormat::Png);
    if (!image) return std::unexpected(ico_error_text());
    return image;
  }
  return decode_dib(payload);
}

}  // namespace quillmoor
