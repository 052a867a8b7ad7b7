// BMP and the headerless DIBs inside icons: palette, 16/24/32-bit with bit
// masks, RLE4 and RLE8. Every row is read from bytes the file holds: a file
// cut short is an error, never a picture filled with black.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// RLE packs at most 255 pixels into two bytes; the skips of the delta code
// do more, so allow a generous factor.
constexpr uint64_t kRlePixelsPerByte = 4096;

// Decodes BMP files and the DIBs of icons into 8-bit RGB or RGBA pictures. Both entry points run
// parse_header first, because the row readers rely on what it has checked: a known bit depth and
// sizes above zero. decode_bmp then passes the Dib to read_rle or read_rows at the pixel offset
// the file states. decode_icon_dib halves the height, reads its rows straight after the palette
// and settles transparency afterwards, from the alpha channel or the mask.
std::string bmp_invalid() { return invalid_image_text("BMP"); }

struct Mask {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;
  // Shifts out the zero bits below the mask to find its shift and largest value: 0x03E0 gives
  // shift 5 and max 31. A zero mask returns early, as the loop would never end on it.
  static Mask of(uint32_t m) {
    Mask r{m, 0, 0};
    if (m == 0) return r;
    while (!(m & 1)) m >>= 1, ++r.shift;
    r.max = m;
    return r;
  }
  // Scales the field to 0..255, so 16 under a 5-bit mask gives 16 * 255 / 31 = 131. An absent mask
  // reads as 255, and the 64-bit product leaves room for a field of all 32 bits.
  uint8_t get(uint32_t v) const {
    if (!mask) return 255;
    return uint8_t(uint64_t((v & mask) >> shift) * 255 / max);
  }
};

struct Dib {
  int64_t width = 0, height = 0;  // height as stored for the colour rows
  bool top_down = false;
  uint16_t bits = 0;
  uint32_t compression = 0;
  Mask r, g, b, a;
  std::vector<std::array<uint8_t, 3>> palette;  // R G B
};

// The header at `at`; `palette_end` receives where the palette ends.
std::expected<Dib, std::string> parse_header(std::span<const uint8_t> data, size_t at, bool icon, size_t& palette_end) {
  ByteReader r(data, at);
  const uint32_t size = r.le32();
  Dib d;
  if (size == 12) {
    d.width = r.le16();
    // Sign-extended, so that a negative height can mark top-down rows further down.
    d.height = int16_t(r.le16());
    r.skip(2);
    d.bits = r.le16();
  } else if (size >= 40 && size <= 124) {
    d.width = int32_t(r.le32());
    d.height = int32_t(r.le32());
    r.skip(2);
    d.bits = r.le16();
    d.compression = r.le32();
    r.skip(12);
    const uint32_t colours_used = r.le32();
    r.skip(4);
    uint32_t masks[4] = {0, 0, 0, 0};
    const bool bitfields = d.compression == 3 || d.compression == 6;
    if (bitfields) {
      const int count = size >= 56 || d.compression == 6 ? 4 : 3;
      for (int i = 0; i < count; ++i) masks[i] = r.le32();  // inside the header from v2 on, after it before
      if (size >= 56) masks[3] = ByteReader(data, at + 52).le32();
    } else if (d.bits == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (d.bits == 24 || d.bits == 32) {
      // read_rows assembles a pixel little-endian, so blue, the first byte stored, ends up in the
      // low bits.
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
      if (icon && d.bits == 32) masks[3] = 0xFF000000;
    }
    if (!bitfields && size >= 56 && d.bits == 32 && !icon) {
      // A v4/v5 header states its alpha mask even for plain RGB.
      const uint32_t alpha = ByteReader(data, at + 52).le32();
      if (alpha == 0xFF000000) masks[3] = alpha;
    }
    d.r = Mask::of(masks[0]), d.g = Mask::of(masks[1]), d.b = Mask::of(masks[2]), d.a = Mask::of(masks[3]);
    if (d.bits <= 8) {
      // A count of zero means the full 2^bits entries, 16 for 4-bit. The cap comes before the
      // resize, so a huge count allocates nothing.
      const uint32_t n = colours_used ? colours_used : 1u << d.bits;
      if (n > 256) return std::unexpected(bmp_invalid());
      d.palette.resize(n);
    }
    // After a 40-byte header the bitfield masks push the palette back by 12 or 16 bytes: 14 + 40 +
    // 12 = 66 for a BMP file with three masks.
    const size_t after = at + size + (bitfields && size == 40 ? (d.compression == 6 ? 16 : 12) : 0);
    r.seek(after);
  } else {
    return std::unexpected(bmp_invalid());
  }
  if (size == 12 && d.bits <= 8) d.palette.resize(1u << d.bits);
  if (!r.ok()) return std::unexpected(truncated_image_text());
  // Entries of the 12-byte header have no fourth byte. Both kinds store blue first, hence the
  // reversed order below.
  const size_t entry = size == 12 ? 3 : 4;
  for (auto& c : d.palette) {
    auto e = r.bytes(entry);
    if (!r.ok()) return std::unexpected(truncated_image_text());
    c = {e[2], e[1], e[0]};
  }
  palette_end = r.position();
  // From here on the height is positive and the direction lives in top_down. The 64-bit field can
  // hold the negation of even the lowest 32-bit value.
  if (d.height < 0) {
    d.top_down = true;
    d.height = -d.height;
  }
  if (d.width <= 0 || d.height <= 0) return std::unexpected(bmp_invalid());
  const bool rle = d.compression == 1 || d.compression == 2;
  if (d.compression == 1 && d.bits != 8) return std::unexpected(bmp_invalid());
  if (d.compression == 2 && d.bits != 4) return std::unexpected(bmp_invalid());
  if (!rle && d.compression != 0 && d.compression != 3 && d.compression != 6) return std::unexpected(bmp_invalid());
  // read_rows divides by the depth to find pixels per byte, so zero must not get past this point.
  if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 16 && d.bits != 24 && d.bits != 32)
    return std::unexpected(bmp_invalid());
  return d;
}

void put(uint8_t* p, const std::array<uint8_t, 3>& c, bool alpha) {
  p[0] = c[0], p[1] = c[1], p[2] = c[2];
  // A three-channel pixel has no fourth byte; writing one would spill into the next pixel.
  if (alpha) p[3] = 255;
}

// Colour rows stored bottom-up (unless top-down), each padded to 4 bytes.
std::expected<Picture, std::string> read_rows(std::span<const uint8_t> data, size_t at, const Dib& d,
                                              PixelLayout layout) {
  const uint64_t w = uint64_t(d.width), h = uint64_t(d.height);
  // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 15 bytes in a stride of 16. The
  // last row need only hold its 15, so a file without the final padding still passes.
  const uint64_t stride = (w * d.bits + 31) / 32 * 4;
  const uint64_t last_row = (w * d.bits + 7) / 8;
  const uint64_t available = at <= data.size() ? data.size() - at : 0;
  if (auto ok = check_declared_size(w, h, stride * (h - 1) + last_row, available); !ok)
    return std::unexpected(ok.error());
  Picture p{uint32_t(w), uint32_t(h), layout, {}};
  const uint32_t ch = layout_channels(layout);
  p.data.resize(size_t(w * h) * ch);
  for (uint64_t row = 0; row < h; ++row) {
    const uint8_t* src = data.data() + at + stride * row;
    // Bottom-up files start with the lowest row: with h = 3, stored row 0 goes to picture row 2.
    uint8_t* dst = p.data.data() + size_t((d.top_down ? row : h - 1 - row) * w) * ch;
    for (uint64_t x = 0; x < w; ++x, dst += ch) {
      if (d.bits <= 8) {
        const uint32_t per = 8 / d.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 is in byte 1 with shift 8
        // - 4 * 2 = 0, the low half.
        const uint32_t shift = 8 - d.bits * (1 + uint32_t(x % per));
        const uint32_t index = (src[x / per] >> shift) & ((1u << d.bits) - 1);
        // An index past a short palette gives black instead of reading beyond its end.
        put(dst, index < d.palette.size() ? d.palette[index] : std::array<uint8_t, 3>{0, 0, 0}, ch == 4);
        continue;
      }
      uint32_t v = 0;
      const uint8_t* q = src + x * (d.bits / 8);
      for (uint32_t i = 0; i < d.bits / 8u; ++i) v |= uint32_t(q[i]) << (8 * i);
      dst[0] = d.r.get(v), dst[1] = d.g.get(v), dst[2] = d.b.get(v);
      if (ch == 4) dst[3] = d.a.mask ? d.a.get(v) : 255;
    }
  }
  return p;
}

std::expected<Picture, std::string> read_rle(std::span<const uint8_t> data, size_t at, const Dib& d) {
  const uint64_t w = uint64_t(d.width), h = uint64_t(d.height);
  const uint64_t available = at <= data.size() ? data.size() - at : 0;
  // The exact length is unknown before decoding, so this is only a lower bound: 1024 x 1024 pixels
  // ask for 256 bytes.
  if (auto ok = check_declared_size(w, h, w * h / kRlePixelsPerByte, available); !ok)
    return std::unexpected(ok.error());
  // Starts fully transparent, so pixels that a delta or an early end skips keep alpha 0.
  Picture p{uint32_t(w), uint32_t(h), PixelLayout::Rgba8, std::vector<uint8_t>(size_t(w * h) * 4, 0)};
  ByteReader r(data, at);
  uint64_t x = 0, y = 0;  // y counts stored rows
  // Drops pixels outside the picture but still advances x, so an overlong run is clipped at the
  // row's end and does not wrap into the next row.
  auto pixel = [&](uint32_t index) {
    if (x < w && y < h) {
      uint8_t* dst = &p.data[size_t(((d.top_down ? y : h - 1 - y) * w + x) * 4)];
      put(dst, index < d.palette.size() ? d.palette[index] : std::array<uint8_t, 3>{0, 0, 0}, true);
    }
    ++x;
  };
  const bool four = d.compression == 2;
  while (true) {
    const uint8_t count = r.u8();
    const uint8_t value = r.u8();
    if (!r.ok()) return std::unexpected(truncated_image_text());
    if (count > 0) {
      // RLE4 alternates the two halves of the byte, high first: count 3 with value 0x5A gives
      // indices 5, 10, 5.
      for (uint32_t i = 0; i < count; ++i) pixel(four ? (i % 2 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      x += r.u8();
      y += r.u8();
      if (!r.ok()) return std::unexpected(truncated_image_text());
    } else {  // absolute run
      // Four-bit runs round up to whole bytes and runs are padded to an even length: 5 pixels take
      // 3 bytes plus one to skip.
      const uint32_t bytes = four ? (value + 1u) / 2 : value;
      auto run = r.bytes(bytes);
      if (!r.ok()) return std::unexpected(truncated_image_text());
      for (uint32_t i = 0; i < value; ++i) pixel(four ? (i % 2 ? run[i / 2] & 15 : run[i / 2] >> 4) : run[i]);
      if (bytes % 2) r.skip(1);
    }
    // Once the rows are used up the picture is complete, even if no end-of-bitmap code follows.
    if (y >= h) break;
  }
  return p;
}

}  // namespace

StillResult decode_bmp(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "BM")) return std::unexpected(bmp_invalid());
  ByteReader r(data, 10);
  const uint32_t pixel_at = r.le32();
  if (!r.ok()) return std::unexpected(truncated_image_text());
  size_t palette_end = 0;
  auto dib = parse_header(data, 14, false, palette_end);
  if (!dib) return std::unexpected(dib.error());
  if (!raster_size_allowed(uint64_t(dib->width), uint64_t(dib->height)))
    return std::unexpected(raster_too_large_text(uint64_t(dib->width), uint64_t(dib->height)));
  const bool rle = dib->compression == 1 || dib->compression == 2;
  // RLE needs an alpha channel whatever the header says, because skipped pixels stay transparent.
  const PixelLayout layout = rle || dib->a.mask ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  auto picture = rle ? read_rle(data, pixel_at, *dib) : read_rows(data, pixel_at, *dib, layout);
  if (!picture) return std::unexpected(picture.error());
  StillImage still{std::move(*picture), 1, 0, 0, layout};
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

StillResult decode_icon_dib(std::span<const uint8_t> dib) {
  size_t palette_end = 0;
  auto d = parse_header(dib, 0, true, palette_end);
  if (!d) return std::unexpected(d.error());
  // The stored height covers the colour rows and the mask rows together, 64 for a 32-row icon, so
  // it must be even before it is halved.
  if (d->height % 2 != 0 || d->compression == 1 || d->compression == 2) return std::unexpected(invalid_image_text("ICO"));
  d->height /= 2;
  if (!raster_size_allowed(uint64_t(d->width), uint64_t(d->height)))
    return std::unexpected(raster_too_large_text(uint64_t(d->width), uint64_t(d->height)));
  auto picture = read_rows(dib, palette_end, *d, PixelLayout::Rgba8);
  if (!picture) return std::unexpected(picture.error());
  Picture& p = *picture;
  const uint64_t w = p.width, h = p.height;
  const uint64_t colour_bytes = (w * d->bits + 31) / 32 * 4 * h;
  const uint64_t mask_row = (w + 31) / 32 * 4;
  // The mask follows the colour rows, each at its full stride: 16 x 16 at 32 bits puts it 1024
  // bytes after the palette. If the data ends before the whole mask, it is left unused and the
  // picture still decodes.
  const uint64_t mask_at = palette_end + colour_bytes;
  bool any_alpha = false;
  // An alpha channel of nothing but zeros is taken as unused: the picture is made opaque and the
  // mask decides instead.
  if (d->bits == 32)
    for (size_t i = 3; i < p.data.size() && !any_alpha; i += 4) any_alpha = p.data[i] != 0;
  if (d->bits == 32 && !any_alpha)
    for (size_t i = 3; i < p.data.size(); i += 4) p.data[i] = 255;
  // The AND mask clears what it covers, unless a 32-bit picture has alpha of its own.
  if (!(d->bits == 32 && any_alpha) && mask_at + mask_row * h <= dib.size()) {
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* mask = dib.data() + mask_at + mask_row * (d->top_down ? y : h - 1 - y);
      // The mask has one bit a pixel, highest first: x = 10 tests 0x20 in byte 1. A set bit clears
      // only the alpha; the colour stays.
      for (uint64_t x = 0; x < w; ++x)
        if (mask[x / 8] & (0x80 >> (x % 8))) p.data[size_t((y * w + x) * 4 + 3)] = 0;
    }
  }
  StillImage still{std::move(p), 1, 0, 0, PixelLayout::Rgba8};
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

}  // namespace quillmoor
