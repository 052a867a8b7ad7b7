// OpenEXR through the library's RGBA interface, read from memory band by
// band. The header is looked at first: the library sizes its chunk table
// and tile buffers from it, so a size the file cannot hold is refused before
// the library allocates anything. The chunk table is checked too: the
// library takes a chunk's byte count at its word, and an uncompressed chunk
// shorter than its lines would be read from bytes that are not there.
#include <algorithm>
#include <Iex.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

std::string exr_invalid() { return invalid_image_text("OpenEXR"); }

// Not memory-mapped: the library then reads every chunk into buffers of its
// own, sized from the header, and refuses a chunk larger than they are. A
// mapped stream hands it pointers into the file instead, and a damaged
// chunk sends its decoder reading past the file's end.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(std::span<const uint8_t> data) : Imf::IStream("memory"), data_(data) {}
  bool read(char c[], int n) override {
    check(n);
    std::memcpy(c, data_.data() + at_, size_t(n));
    at_ += uint64_t(n);
    return at_ < data_.size();
  }
  uint64_t tellg() override { return at_; }
  void seekg(uint64_t pos) override { at_ = pos; }

 private:
  void check(int n) const {
    if (n < 0 || at_ > data_.size() || data_.size() - at_ < uint64_t(n)) throw Iex::InputExc("Unexpected end of file.");
  }
  std::span<const uint8_t> data_;
  uint64_t at_ = 0;
};

struct ChannelFacts {
  uint32_t bytes = 0;  // per sample
  int32_t x_sampling = 1, y_sampling = 1;
};

struct HeaderFacts {
  uint32_t version = 0;
  int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  uint8_t compression = 0;
  uint32_t tile_w = 0, tile_h = 0;
  std::vector<ChannelFacts> channels;
  size_t header_end = 0;  // where the chunk table starts
};

// Channel list: name, pixel type (0 uint, 1 half, 2 float), linear flag,
// three reserved bytes, x and y sampling; an empty name ends it.
bool read_channels(std::span<const uint8_t> value, std::vector<ChannelFacts>& out) {
  ByteReader r(value);
  while (r.ok()) {
    size_t name_length = 0;
    while (r.ok() && r.u8() != 0) ++name_length;
    if (!r.ok()) return false;
    if (name_length == 0) return true;
    const uint32_t type = r.le32();
    r.skip(4);
    ChannelFacts c;
    c.bytes = type == 1 ? 2 : (type == 0 || type == 2) ? 4 : 0;
    c.x_sampling = int32_t(r.le32());
    c.y_sampling = int32_t(r.le32());
    if (!r.ok() || c.bytes == 0 || c.x_sampling < 1 || c.y_sampling < 1) return false;
    out.push_back(c);
  }
  return false;
}

// The attributes of the first header that size the library's allocations.
std::optional<HeaderFacts> read_header(std::span<const uint8_t> data) {
  ByteReader r(data, 4);
  const uint32_t version = r.le32();
  const bool tiled = version & 0x200;
  HeaderFacts f;
  f.version = version;
  bool window = false;
  auto cstring = [&]() {
    std::string s;
    while (r.ok() && s.size() < 256) {
      const uint8_t c = r.u8();
      if (c == 0) break;
      s += char(c);
    }
    return s;
  };
  while (r.ok()) {
    const std::string name = cstring();
    if (name.empty()) break;
    const std::string type = cstring();
    const uint32_t size = r.le32();
    const size_t value_at = r.position();
    if (name == "dataWindow" && type == "box2i" && size == 16) {
      f.x0 = int32_t(r.le32()), f.y0 = int32_t(r.le32()), f.x1 = int32_t(r.le32()), f.y1 = int32_t(r.le32());
      window = true;
    } else if (name == "compression" && size == 1) {
      f.compression = r.u8();
    } else if (name == "tiles" && type == "tiledesc" && size == 9) {
      f.tile_w = r.le32(), f.tile_h = r.le32();
    } else if (name == "channels" && type == "chlist") {
      if (!read_channels(r.bytes(size), f.channels)) return std::nullopt;
    }
    r.seek(value_at + size);
  }
  f.header_end = r.position();
  if (!r.ok() || !window || f.x1 < f.x0 || f.y1 < f.y0) return std::nullopt;
  if (tiled && (f.tile_w == 0 || f.tile_h == 0)) return std::nullopt;
  if (!tiled) f.tile_w = f.tile_h = 0;
  return f;
}

uint32_t lines_per_chunk(uint8_t compression) {
  switch (compression) {
    case 3: case 5: return 16;           // ZIP, PXR24
    case 4: case 6: case 7: case 8: return 32;  // PIZ, B44, B44A, DWAA
    case 9: return 256;                  // DWAB
    default: return 1;
  }
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Samples of a channel along [lo, hi] for a sampling step.
int64_t samples_in(int64_t lo, int64_t hi, int64_t step) { return floor_div(hi, step) - floor_div(lo - 1, step); }

// Bytes of an uncompressed scan line y.
uint64_t line_bytes(const HeaderFacts& f, int64_t y) {
  uint64_t total = 0;
  for (const ChannelFacts& c : f.channels)
    if (y % c.y_sampling == 0) total += uint64_t(samples_in(f.x0, f.x1, c.x_sampling)) * c.bytes;
  return total;
}

// Every chunk of a single-part scan-line or tiled file lies inside the file,
// and an uncompressed one holds exactly its pixels (a tile: only those of the
// full-resolution level, the ones read here). Deep and multi-part files are
// left to the library.
bool chunks_fit(std::span<const uint8_t> data, const HeaderFacts& f, uint64_t chunks) {
  if (f.version & (0x800 | 0x1000)) return true;
  ByteReader table(data, f.header_end);
  const uint64_t first_chunk = f.header_end + chunks * 8;
  const uint32_t lines = f.tile_w ? 0 : lines_per_chunk(f.compression);
  uint64_t pixel_bytes = 0;
  for (const ChannelFacts& c : f.channels) pixel_bytes += c.bytes;
  for (uint64_t i = 0; i < chunks; ++i) {
    const uint64_t low = table.le32();
    const uint64_t at = low | uint64_t(table.le32()) << 32;
    if (!table.ok() || at < first_chunk || at >= data.size()) return false;
    ByteReader chunk(data, size_t(at));
    uint64_t expected = 0;
    if (f.tile_w) {
      const int32_t tx = int32_t(chunk.le32()), ty = int32_t(chunk.le32());
      const int32_t lx = int32_t(chunk.le32()), ly = int32_t(chunk.le32());
      if (lx == 0 && ly == 0) {
        const int64_t w = f.x1 - f.x0 + 1, h = f.y1 - f.y0 + 1;
        const int64_t left = int64_t(tx) * f.tile_w, top = int64_t(ty) * f.tile_h;
        if (tx < 0 || ty < 0 || left >= w || top >= h) return false;
        expected = uint64_t(std::min<int64_t>(f.tile_w, w - left)) * uint64_t(std::min<int64_t>(f.tile_h, h - top)) *
                   pixel_bytes;
      }
    } else {
      const int64_t y = int32_t(chunk.le32());
      if (y < f.y0 || y > f.y1) return false;
      for (int64_t line = y; line <= std::min<int64_t>(y + lines - 1, f.y1); ++line) expected += line_bytes(f, line);
    }
    const uint32_t size = chunk.le32();
    if (!chunk.ok() || size > chunk.remaining()) return false;
    if (f.compression == 0 && expected != 0 && size != expected) return false;
  }
  return true;
}

}  // namespace

StillResult decode_exr(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "\x76\x2f\x31\x01")) return std::unexpected(exr_invalid());
  auto facts = read_header(data);
  if (!facts) return std::unexpected(exr_invalid());
  const uint64_t w = uint64_t(facts->x1 - facts->x0 + 1), h = uint64_t(facts->y1 - facts->y0 + 1);
  if (!raster_size_allowed(w, h)) return std::unexpected(raster_too_large_text(w, h));
  // Every chunk has an eight-byte entry in the offset table.
  uint64_t chunks = (h + lines_per_chunk(facts->compression) - 1) / lines_per_chunk(facts->compression);
  if (facts->tile_w) {
    if (uint64_t(facts->tile_w) * facts->tile_h > kMaxRasterPixels) return std::unexpected(exr_invalid());
    chunks = ((w + facts->tile_w - 1) / facts->tile_w) * ((h + facts->tile_h - 1) / facts->tile_h);
  }
  if (chunks * 8 > data.size() || !chunks_fit(data, *facts, chunks)) return std::unexpected(truncated_image_text());
  try {
    MemoryStream stream(data);
    Imf::RgbaInputFile file(stream, 0);
    const Imath::Box2i dw = file.dataWindow();
    if (int64_t(dw.max.x) - dw.min.x + 1 != int64_t(w) || int64_t(dw.max.y) - dw.min.y + 1 != int64_t(h))
      return std::unexpected(exr_invalid());
    const bool alpha = file.channels() & Imf::WRITE_A;
    StillImage still;
    Picture& p = still.picture;
    p.width = uint32_t(w), p.height = uint32_t(h), p.layout = alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
    const uint32_t ch = alpha ? 4 : 3;
    const size_t row_bytes = size_t(w) * ch * 4;
    // The picture grows with the bands that really decode.
    p.data.reserve(std::min<uint64_t>(row_bytes * h, uint64_t(data.size()) * 64));
    const int64_t band = 32;
    std::vector<Imf::Rgba> strip(size_t(w) * band);
    for (int64_t y = dw.min.y; y <= dw.max.y; y += band) {
      const int64_t last = std::min<int64_t>(y + band - 1, dw.max.y);
      // The library addresses the buffer by absolute coordinates.
      Imf::Rgba* base = strip.data() - (int64_t(dw.min.x) + y * int64_t(w));
      file.setFrameBuffer(base, 1, size_t(w));
      file.readPixels(int(y), int(last));
      const size_t start = p.data.size();
      p.data.resize(start + row_bytes * size_t(last - y + 1));
      float* out = reinterpret_cast<float*>(p.data.data() + start);
      for (size_t i = 0; i < size_t(w) * size_t(last - y + 1); ++i) {
        const Imf::Rgba& s = strip[i];
        *out++ = float(s.r), *out++ = float(s.g), *out++ = float(s.b);
        if (alpha) *out++ = float(s.a);
      }
    }
    still.file_layout = p.layout;
    still.full_width = p.width;
    still.full_height = p.height;
    return still;
  } catch (const std::exception& e) {
    const std::string what = e.what();
    if (what.find("end of file") != std::string::npos || what.find("Unexpected end") != std::string::npos)
      return std::unexpected(truncated_image_text());
    return std::unexpected(exr_invalid() + " (" + what + ")");
  }
}

}  // namespace quillmoor
