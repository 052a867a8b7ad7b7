/*
 * Finds a picture's width and height from the few bytes where its format stores them, without
 * decoding pixels. The file name's extension picks the format, the start of the file is read into
 * memory, and raster_header_size looks up the fields in that format's layout. If that gives
 * nothing and the file may go on, the search is repeated over the whole file. Sizes come out as
 * stored, before any orientation from metadata.
 */
#include "pictures/image_header_size.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entries/entry_icons.h"
#include "pictures/image_limits.h"
#include "platform/files.h"

namespace quillmoor {

namespace {

constexpr size_t kHeadBytes = 524'288;

// These readers check no bounds: the caller must have tested the size first. Bytes are widened to
// unsigned 32 bits, so no shift reaches a sign bit.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }
uint32_t le24(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Hops from segment to segment after the two-byte start marker until a frame header turns up. Long
// metadata can push that header past the bytes given, and the result is then nothing.
std::optional<PixelSize> jpeg_size(std::span<const uint8_t> b) {
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone, with no length field to read.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    const uint32_t length = be16(&b[i + 2]);
    // C4, C8 and CC fall inside the range but are not frame headers.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      return PixelSize{be16(&b[i + 7]), be16(&b[i + 5])};
    }
    // The length counts its own two bytes, so a smaller value is malformed.
    if (length < 2) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<PixelSize> webp_size(std::span<const uint8_t> b) {
  if (b.size() < 30) return std::nullopt;
  const uint8_t* c = &b[12];
  if (std::equal(c, c + 4, "VP8 ")) return PixelSize{le16(&b[26]) & 0x3FFF, le16(&b[28]) & 0x3FFF};
  if (std::equal(c, c + 4, "VP8L")) {
    // Two 14-bit fields side by side, each holding the side minus one: 639 stored means 640.
    const uint32_t bits = le32(&b[21]);
    return PixelSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::equal(c, c + 4, "VP8X")) return PixelSize{le24(&b[24]) + 1, le24(&b[27]) + 1};
  return std::nullopt;
}

std::optional<PixelSize> tiff_size(std::span<const uint8_t> b) {
  if (b.size() < 8) return std::nullopt;
  const bool little = b[0] == 'I';
  auto u16 = [&](size_t at) { return little ? le16(&b[at]) : be16(&b[at]); };
  auto u32 = [&](size_t at) { return little ? le32(&b[at]) : be32(&b[at]); };
  if (u16(2) != 42) return std::nullopt;
  const size_t ifd = u32(4);
  if (ifd + 2 > b.size()) return std::nullopt;
  const uint32_t count = u16(ifd);
  std::optional<uint32_t> w, h;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t e = ifd + 2 + size_t(k) * 12;
    if (e + 12 > b.size()) break;
    const uint32_t tag = u16(e), type = u16(e + 2);
    // Type 3 is a 16-bit value in the first half of the 4-byte field. Read as 32 bits in a
    // big-endian file, 640 (02 80 00 00) would become 41943040.
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  if (!w || !h) return std::nullopt;
  return PixelSize{*w, *h};
}

}  // namespace

std::optional<PixelSize> raster_header_size(std::span<const uint8_t> b, RasterFormat format) {
  switch (format) {
    case RasterFormat::Png:
      if (b.size() < 24 || !std::equal(&b[12], &b[16], "IHDR")) return std::nullopt;
      if (be32(&b[16]) == 0 || be32(&b[20]) == 0 || be32(&b[16]) > 0x7FFFFFFF || be32(&b[20]) > 0x7FFFFFFF)
        return std::nullopt;
      return PixelSize{be32(&b[16]), be32(&b[20])};
    case RasterFormat::Jpeg: return jpeg_size(b);
    case RasterFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      return PixelSize{le16(&b[6]), le16(&b[8])};
    case RasterFormat::Bmp: {
      if (b.size() < 26) return std::nullopt;
      if (le32(&b[14]) == 12) return PixelSize{le16(&b[18]), le16(&b[20])};
      // A negative height marks rows stored top to bottom; only its magnitude is the size.
      // Negating in 64 bits keeps the lowest int32 value from overflowing.
      const int32_t h = int32_t(le32(&b[22]));
      return PixelSize{le32(&b[18]), uint32_t(h < 0 ? -int64_t(h) : h)};
    }
    case RasterFormat::WebP: return webp_size(b);
    case RasterFormat::Tiff: return tiff_size(b);
    case RasterFormat::Tga:
      if (b.size() < 18) return std::nullopt;
      return PixelSize{le16(&b[12]), le16(&b[14])};
    case RasterFormat::Ico:
      if (b.size() < 8) return std::nullopt;
      // A side fits one byte here, so 256 is stored as 0. Only the first entry is read.
      return PixelSize{b[6] ? b[6] : 256u, b[7] ? b[7] : 256u};
    default: return std::nullopt;
  }
}

std::optional<PixelSize> image_file_header_size(const std::filesystem::path& path) {
  auto format = raster_format_for_extension(file_name_extension(path));
  if (!format) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> head(kHeadBytes);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  head.resize(got);
  if (auto size = raster_header_size(head, *format)) return size;
  // A head that is not full means reading already stopped at the end or on an error, so only a
  // full one is worth a second, larger read.
  if (got < kHeadBytes) return std::nullopt;
  auto whole = platform::read_whole_file(path, kMaxRasterFileBytes);
  if (!whole) return std::nullopt;
  return raster_header_size({reinterpret_cast<const uint8_t*>(whole->data()), whole->size()}, *format);
}

}  // namespace quillmoor
