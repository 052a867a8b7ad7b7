// Pictures laid out the way other programs write them: camera JPEGs whose
// EXIF block holds many entries (orientation among them, never first), in
// both byte orders and after other segments; TIFFs of every orientation tag;
// TGAs of every origin corner; BMPs stored bottom-up and top-down.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "picture_fixtures.h"
#include "pictures/exif_orientation.h"
#include "pictures/image_decode.h"
#include "temp_dir.h"

namespace orientation_files {

using namespace quillmoor;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

// Frames hold four bytes a pixel with no gap between rows, so (x, y) starts at (y * width + x) *
// 4. Alpha is dropped and nothing is range-checked, which is why both helpers that call this
// assert the frame's size first.
Rgb rgb_at(const ImageFrame& f, uint32_t x, uint32_t y) {
  const uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 4];
  return {p[0], p[1], p[2]};
}

// The tolerance is inclusive and applies to each channel by itself, so 0 demands an exact match.
bool close_to(const Rgb& a, const Rgb& b, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(a[size_t(c)]) - int(b[size_t(c)])) > tolerance) return false;
  return true;
}

// Where a shown pixel (dx, dy) comes from in the stored w x h picture.
std::pair<uint32_t, uint32_t> stored_pixel(uint16_t o, uint32_t w, uint32_t h, uint32_t dx, uint32_t dy) {
  // From 5 up the sides are swapped: dx runs over the stored height and dy over the stored width.
  // With a stored 64 x 48 picture and orientation 6, the shown top left (0, 0) comes from (0, 47),
  // the stored bottom left.
  switch (o) {
    case 2: return {w - 1 - dx, dy};
    case 3: return {w - 1 - dx, h - 1 - dy};
    case 4: return {dx, h - 1 - dy};
    case 5: return {dy, dx};
    case 6: return {dy, h - 1 - dx};
    case 7: return {w - 1 - dy, h - 1 - dx};
    case 8: return {w - 1 - dy, dx};
    default: return {dx, dy};
  }
}

// --- Camera EXIF -------------------------------------------------------------------

// A TIFF-structured EXIF block as cameras write it: IFD0 with the usual
// entries in tag order (orientation the sixth, several values stored out of
// line), an Exif sub-IFD and a thumbnail IFD1.
class ExifBlock {
 public:
  explicit ExifBlock(bool little) : little_(little) {}

  // `count` is in units of `type`, not bytes, and is written as given without a check against
  // `value`. The bytes in `value` must already be in the block's own byte order, which the helpers
  // below see to.
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    Bytes value;  // out of line when longer than 4 bytes
  };

  // Offsets inside the block count from the byte-order mark, not from the "Exif" signature, so
  // each one written is a position in `out` less `base`. The values are gathered in `data` while
  // the entries are written, because their offsets must be known before they are appended.
  Bytes build(const std::vector<Entry>& ifd0, bool with_thumbnail_ifd) {
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    const size_t base = out.size();
    out.insert(out.end(), little_ ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    put16(out, 42);
    put32(out, 8);
    // IFD0, then its out-of-line values, then the Exif sub-IFD, then IFD1.
    const size_t ifd0_size = 2 + ifd0.size() * 12 + 4;
    // The first free offset behind the 8-byte header and IFD0. Thirteen entries take 2 + 156 + 4 =
    // 162 bytes, so the first long value lands at 170; "Quillcam" with its NUL and a pad byte
    // takes ten, and the next goes to 180.
    size_t data_at = 8 + ifd0_size;
    Bytes data;
    std::vector<Entry> sub = {{0x829A, 5, 1, rational(1, 250)}, {0x9003, 2, 20, ascii("2024:05:06 07:08:09")},
                              {0xA002, 4, 1, long32(64)}};
    // Zero can stand for "no sub-IFD entry", as the signature and header already fill the start of
    // `out`.
    size_t sub_pointer_slot = 0;
    put16(out, uint16_t(ifd0.size()));
    for (const Entry& e : ifd0) {
      put16(out, e.tag);
      put16(out, e.type);
      put32(out, e.count);
      // Where the sub-IFD will start depends on all the values still to come, so the place of this
      // entry's value field is kept and patched later.
      if (e.tag == 0x8769) sub_pointer_slot = out.size();
      if (e.value.size() <= 4) {
        Bytes v = e.value;
        // Short values sit at the front of the 4-byte field in either byte order: a big-endian 6
        // of type SHORT becomes 00 06 00 00, not 00 00 00 06. Padding in front would make a reader
        // see 0.
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        put32(out, uint32_t(data_at + data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
        // TIFF wants values at even offsets. `data_at` is even for any number of entries, so an
        // even `data` size is enough to keep the next value aligned.
        if (data.size() % 2) data.push_back(0);
      }
    }
    const size_t next_ifd_slot = out.size();
    put32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    // Must run right before write_ifd, while the end of `out` is still the place where the sub-IFD
    // will begin.
    if (sub_pointer_slot) patch32(out, sub_pointer_slot, uint32_t(out.size() - base));
    write_ifd(out, base, sub);
    if (with_thumbnail_ifd) {
      // Without this patch the link stays 0, which ends the chain after IFD0.
      patch32(out, next_ifd_slot, uint32_t(out.size() - base));
      // This orientation of 1 differs from the picture's own in the cases 2 to 8, so a reader that
      // lets IFD1 override IFD0 gives a wrong answer there.
      write_ifd(out, base, {{0x0103, 3, 1, short16(6)}, {0x0112, 3, 1, short16(1)}, {0x0201, 4, 1, long32(0)},
                            {0x0202, 4, 1, long32(0)}});
    }
    return out;
  }

  Bytes short16(uint16_t v) {
    Bytes b;
    put16(b, v);
    return b;
  }
  Bytes long32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
  }
  Bytes rational(uint32_t n, uint32_t d) {
    Bytes b;
    put32(b, n);
    put32(b, d);
    return b;
  }
  // The closing NUL belongs to an EXIF string and is counted, so "abc" is four bytes and just fits
  // inside its entry.
  static Bytes ascii(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }

  // Builds the entry list for build, which replaces the 0 of the last entry with the sub-IFD's
  // offset. Width is a LONG and height a SHORT, so both integer types occur before the
  // orientation.
  std::vector<Entry> camera_ifd0(uint16_t orientation) {
    return {{0x0100, 4, 1, long32(64)},          {0x0101, 3, 1, short16(48)},
            {0x010E, 2, 4, ascii("abc")},        {0x010F, 2, 10, ascii("Quillcam")},
            {0x0110, 2, 12, ascii("Model X-10")}, {0x0112, 3, 1, short16(orientation)},
            {0x011A, 5, 1, rational(72, 1)},     {0x011B, 5, 1, rational(72, 1)},
            {0x0128, 3, 1, short16(2)},          {0x0131, 2, 9, ascii("Firmware")},
            {0x0132, 2, 20, ascii("2024:05:06 07:08:09")}, {0x0213, 3, 1, short16(1)},
            {0x8769, 4, 1, long32(0)}};
  }

 private:
  void put16(Bytes& b, uint16_t v) {
    if (little_) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void put32(Bytes& b, uint32_t v) {
    if (little_) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  // Overwrites four bytes that must already exist; the block does not grow, so offsets computed
  // earlier stay valid.
  void patch32(Bytes& b, size_t at, uint32_t v) {
    Bytes tmp;
    put32(tmp, v);
    std::memcpy(&b[at], tmp.data(), 4);
  }
  // Appends a whole IFD at the end of `out`, with its long values right behind it and a next link
  // of 0. For the three-entry sub-IFD the directory takes 2 + 36 + 4 = 42 bytes, so its rational
  // starts 42 bytes after `start` and its date 50.
  void write_ifd(Bytes& out, size_t base, const std::vector<Entry>& entries) {
    const size_t start = out.size() - base;
    size_t data_at = start + 2 + entries.size() * 12 + 4;
    Bytes data;
    put16(out, uint16_t(entries.size()));
    for (const Entry& e : entries) {
      put16(out, e.tag);
      put16(out, e.type);
      put32(out, e.count);
      if (e.value.size() <= 4) {
        Bytes v = e.value;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        put32(out, uint32_t(data_at + data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
      }
    }
    put32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  bool little_;
};

// The big-endian length counts its own two bytes but not the marker: a body of 100 bytes is
// written as 00 66, that is 102. A body may hold at most 65533 bytes before the field overflows.
Bytes segment(uint8_t marker, const Bytes& body) {
  Bytes s = {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// The JPEG with `segments` placed after SOI or after its first segment (the
// JFIF APP0 ImageMagick writes).
Bytes jpeg_with(const Bytes& jpeg, const Bytes& segments, bool after_app0) {
  // Two bytes skip SOI. An APP0 adds its two marker bytes and its length, which includes the
  // length field, so a usual JFIF length of 16 puts the insertion at byte 20. When the JPEG does
  // not start with APP0, the segments go right after SOI.
  size_t at = 2;
  if (after_app0 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + long(at));
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
  return out;
}

// The 64 x 48 four-quadrant fixture, shown as orientation `o` says, at the
// centres of the shown picture's quadrants.
void expect_shown(const ImageFrame& f, uint16_t o, int tolerance) {
  const bool turned = o >= 5 && o <= 8;
  const uint32_t w = qmtest::kFixtureWidth, h = qmtest::kFixtureHeight;
  // The sizes are settled before any pixel is read, since a frame with unswapped sides would be
  // sampled at the wrong places. A failed ASSERT leaves this helper but not the test that called
  // it.
  ASSERT_EQ(f.width, turned ? h : w) << "orientation " << o;
  ASSERT_EQ(f.height, turned ? w : h) << "orientation " << o;
  // Quadrant centres lie far from the colour edges, where lossy encoders blur. For orientation 6
  // the shown frame is 48 x 64; its point (12, 16) comes from stored (16, 35), which is in the
  // lower left quadrant, so blue is expected.
  for (uint32_t qy : {f.height / 4, f.height * 3 / 4})
    for (uint32_t qx : {f.width / 4, f.width * 3 / 4}) {
      auto [sx, sy] = stored_pixel(o, w, h, qx, qy);
      const auto& q = qmtest::kQuadrants[(sy >= h / 2 ? 2 : 0) + (sx >= w / 2 ? 1 : 0)];
      EXPECT_TRUE(close_to(rgb_at(f, qx, qy), {q[0], q[1], q[2]}, tolerance))
          << "orientation " << o << " at " << qx << "," << qy;
    }
}

TEST(CameraExif, OrientationAmongManyEntriesInBothByteOrders) {
  auto src = qmtest::fixture("a.jpg");
  if (!src) GTEST_SKIP();
  const Bytes jpeg = qmtest::read_bytes(*src);
  qmtest::TempDir dir;
  // XMP travels in an APP1 segment too, told apart by its NUL-ended signature. Placed before the
  // EXIF segment, it makes a reader that looks at just the first APP1 miss the orientation.
  const Bytes xmp = [] {
    const char* head = "http://ns.adobe.com/xap/1.0/";
    Bytes b(head, head + std::strlen(head) + 1);
    const char* body = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    b.insert(b.end(), body, body + std::strlen(body));
    return b;
  }();
  for (bool little : {true, false})
    for (bool after_app0 : {false, true})
      for (bool xmp_first : {false, true})
        for (uint16_t o = 1; o <= 8; ++o) {
          SCOPED_TRACE(testing::Message() << (little ? "II" : "MM") << (after_app0 ? " after APP0" : " after SOI")
                                          << (xmp_first ? " behind an XMP APP1" : "") << " orientation " << o);
          ExifBlock b(little);
          const Bytes exif = b.build(b.camera_ifd0(o), true);
          // The same orientation is checked at three depths: the bare block, the JPEG around it
          // and the decoded picture. The first check to fail shows which layer is at fault.
          EXPECT_EQ(exif_block_orientation(exif), o);
          Bytes segments = xmp_first ? segment(0xE1, xmp) : Bytes{};
          const Bytes app1 = segment(0xE1, exif);
          segments.insert(segments.end(), app1.begin(), app1.end());
          const Bytes file = jpeg_with(jpeg, segments, after_app0);
          EXPECT_EQ(jpeg_exif_orientation(file), o);
          const fs::path p = dir / "camera.jpg";
          qmtest::write_bytes(p, file);
          auto d = decode_image_file(p, 4096);
          ASSERT_TRUE(d) << d.error();
          EXPECT_EQ(d->width, o >= 5 ? 48u : 64u);
          // JPEG is lossy, so the colours may drift by up to 40 a channel; the quadrant colours
          // differ by 255 in at least one channel, so they cannot be confused.
          expect_shown(d->frames[0], o, 40);
        }
}

// A marker may be preceded by any number of 0xFF fill bytes.
TEST(CameraExif, FillBytesBeforeTheExifMarker) {
  auto src = qmtest::fixture("a.jpg");
  if (!src) GTEST_SKIP();
  const Bytes jpeg = qmtest::read_bytes(*src);
  qmtest::TempDir dir;
  for (size_t fill : {size_t(0), size_t(1), size_t(3)}) {
    SCOPED_TRACE(fill);
    ExifBlock b(true);
    // The fill bytes go between the end of APP0 and the marker's own 0xFF, so a fill of 3 gives
    // four 0xFF in a row before 0xE1. The 0 case is the plain file for comparison.
    Bytes segments(fill, 0xFF);
    const Bytes app1 = segment(0xE1, b.build(b.camera_ifd0(8), false));
    segments.insert(segments.end(), app1.begin(), app1.end());
    const Bytes file = jpeg_with(jpeg, segments, true);
    EXPECT_EQ(jpeg_exif_orientation(file), 8);
    const fs::path p = dir / "filled.jpg";
    qmtest::write_bytes(p, file);
    auto d = decode_image_file(p, 4096);
    ASSERT_TRUE(d) << d.error();
    expect_shown(d->frames[0], 8, 40);
  }
}

// The orientation entry at each place of the IFD: first, in the middle, last.
TEST(CameraExif, OrientationAtEveryPlaceOfTheFirstIfd) {
  for (bool little : {true, false}) {
    ExifBlock b(little);
    const auto all = b.camera_ifd0(6);
    std::vector<ExifBlock::Entry> others;
    for (const auto& e : all)
      if (e.tag != 0x0112) others.push_back(e);
    // The bound is inclusive so that the entry is also appended last: twelve other entries give
    // thirteen places. In nearly all of them the tags are out of ascending order, so a search that
    // stops at the first higher tag would fail.
    for (size_t place = 0; place <= others.size(); ++place) {
      auto entries = others;
      entries.insert(entries.begin() + long(place), {0x0112, 3, 1, b.short16(6)});
      SCOPED_TRACE(testing::Message() << (little ? "II" : "MM") << " entry " << place << " of " << entries.size());
      // Even places carry the thumbnail IFD and odd ones do not, so both forms of the block are
      // covered without another loop.
      EXPECT_EQ(exif_block_orientation(b.build(entries, place % 2 == 0)), 6);
    }
    // None recorded: the thumbnail's orientation in IFD1 is not the picture's.
    EXPECT_EQ(exif_block_orientation(b.build(others, true)), 1);
  }
}

// --- TIFF ----------------------------------------------------------------------

TEST(TiffOrientation, EveryTagValueIsShownTheWayItSays) {
  qmtest::TempDir dir;
  const uint32_t w = qmtest::kFixtureWidth, h = qmtest::kFixtureHeight;
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const fs::path p = dir / ("o" + std::to_string(o) + ".tif");
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Just this tag changes between the eight files. The rows below are written identically each
    // time, so any difference in what is shown comes from the decoder following the tag.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, o);
    // 48 rows in strips of 7 make six full strips and a last one of 6 rows. The colour change at
    // row 24 falls inside a strip, so a mistake in placing strips or a short last strip would
    // show.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const auto& c = qmtest::kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
        std::memcpy(&row[x * 3], c.data(), 3);
      }
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    // libtiff writes the directory on closing, so the file cannot be decoded before this.
    TIFFClose(tif);
    auto d = decode_image_file(p, 4096);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, o >= 5 ? h : w);
    EXPECT_EQ(d->height, o >= 5 ? w : h);
    expect_shown(d->frames[0], o, 0);
  }
}

// --- TGA and BMP: row and column order ------------------------------------------

// A 3 x 2 picture whose every pixel differs; rows of three RGB pixels need
// padding in BMP.
constexpr uint32_t kSmallW = 3, kSmallH = 2;
// Red follows x, green follows y and blue falls with x, so a mirrored or flipped picture cannot
// match. Pixel (0, 0) is 10, 20, 200 and (2, 1) is 170, 170, 140.
Rgb small_pixel(uint32_t x, uint32_t y) { return {uint8_t(10 + x * 80), uint8_t(20 + y * 150), uint8_t(200 - x * 30)}; }

void expect_small(const DecodedImage& d) {
  ASSERT_EQ(d.frames.size(), 1u);
  const ImageFrame& f = d.frames[0];
  ASSERT_EQ(f.width, kSmallW);
  ASSERT_EQ(f.height, kSmallH);
  for (uint32_t y = 0; y < kSmallH; ++y)
    for (uint32_t x = 0; x < kSmallW; ++x) EXPECT_EQ(rgb_at(f, x, y), small_pixel(x, y)) << x << "," << y;
}

void put_le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put_le32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// Bit 0x20 of the descriptor says the top row is stored first and bit 0x10 that rows run right to
// left. The pixels are stored in the order the bits announce, so the four corners must all decode
// to the same picture.
Bytes tga(uint8_t descriptor_order, bool rle, bool alpha) {
  const bool top_down = descriptor_order & 0x20, right_to_left = descriptor_order & 0x10;
  Bytes b = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le16(b, kSmallW);
  put_le16(b, kSmallH);
  b.push_back(alpha ? 32 : 24);
  // The low four bits of the descriptor give the number of alpha bits, which must agree with a
  // depth of 32.
  b.push_back(uint8_t(descriptor_order | (alpha ? 8 : 0)));
  for (uint32_t row = 0; row < kSmallH; ++row) {
    const uint32_t y = top_down ? row : kSmallH - 1 - row;
    // A packet header holds the pixel count less one, and a clear high bit marks a raw packet: 2
    // here means three literal pixels follow.
    if (rle) b.push_back(uint8_t(kSmallW - 1));  // one raw packet per row
    for (uint32_t col = 0; col < kSmallW; ++col) {
      const uint32_t x = right_to_left ? kSmallW - 1 - col : col;
      const Rgb c = small_pixel(x, y);
      b.insert(b.end(), {c[2], c[1], c[0]});
      if (alpha) b.push_back(255);
    }
  }
  return b;
}

TEST(TgaOrientation, EveryOriginCornerPlainAndRunLength) {
  qmtest::TempDir dir;
  for (uint8_t order : {uint8_t(0x00), uint8_t(0x10), uint8_t(0x20), uint8_t(0x30)})
    for (bool rle : {false, true})
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << "descriptor " << int(order) << (rle ? " RLE" : "") << (alpha ? " alpha" : ""));
        const fs::path p = dir / "p.tga";
        qmtest::write_bytes(p, tga(order, rle, alpha));
        auto d = decode_image_file(p, 4096);
        ASSERT_TRUE(d) << d.error();
        expect_small(*d);
      }
}

// Rows are rounded up to four bytes: three pixels take 3 bytes at 8 bits, padded to 4, and 9 at 24
// bits, padded to 12, while 32 bits give 12 with no padding. The pixels start at 54, or at 78
// behind the six palette entries.
Bytes bmp(bool top_down, uint16_t bits) {
  const uint32_t palette = bits == 8 ? 6 : 0;
  const uint32_t row_bytes = (kSmallW * bits / 8 + 3) / 4 * 4;
  const uint32_t offset = 14 + 40 + palette * 4;
  Bytes b = {'B', 'M'};
  put_le32(b, offset + row_bytes * kSmallH);
  put_le32(b, 0);
  put_le32(b, offset);
  put_le32(b, 40);
  put_le32(b, kSmallW);
  // A negative height marks a top-down file, so -2 is stored in two's complement as FE FF FF FF.
  put_le32(b, top_down ? uint32_t(-int32_t(kSmallH)) : kSmallH);
  put_le16(b, 1);
  put_le16(b, bits);
  put_le32(b, 0);
  put_le32(b, row_bytes * kSmallH);
  put_le32(b, 2835);
  put_le32(b, 2835);
  put_le32(b, palette);
  put_le32(b, 0);
  for (uint32_t i = 0; i < palette; ++i) {
    // Palette entry i is the colour of pixel (i % 3, i / 3), so the index written for a pixel is y
    // * 3 + x and a misplaced pixel shows a wrong colour.
    const Rgb c = small_pixel(i % kSmallW, i / kSmallW);
    b.insert(b.end(), {c[2], c[1], c[0], 0});
  }
  for (uint32_t row = 0; row < kSmallH; ++row) {
    const uint32_t y = top_down ? row : kSmallH - 1 - row;
    const size_t start = b.size();
    for (uint32_t x = 0; x < kSmallW; ++x) {
      const Rgb c = small_pixel(x, y);
      if (bits == 8) b.push_back(uint8_t(y * kSmallW + x));
      else b.insert(b.end(), {c[2], c[1], c[0]});
      if (bits == 32) b.push_back(0);
    }
    b.resize(start + row_bytes, 0);
  }
  return b;
}

TEST(BmpOrientation, BottomUpAndTopDownAtEveryDepth) {
  qmtest::TempDir dir;
  for (bool top_down : {false, true})
    for (uint16_t bits : {uint16_t(8), uint16_t(24), uint16_t(32)}) {
      SCOPED_TRACE(testing::Message() << (top_down ? "top-down " : "bottom-up ") << bits << " bits");
      const fs::path p = dir / "p.bmp";
      qmtest::write_bytes(p, bmp(top_down, bits));
      auto d = decode_image_file(p, 4096);
      ASSERT_TRUE(d) << d.error();
      expect_small(*d);
    }
}

// RLE8 rows are stored bottom-up like plain ones: written by hand (one run
// per pixel, each row ended by its end-of-line code) and by ImageMagick.
Bytes bmp_rle8() {
  // The pixel stream is built before the headers because they record its size: two rows of 6 + 2
  // bytes and the closing code make 18.
  const uint32_t palette = kSmallW * kSmallH;
  Bytes pixels;
  for (uint32_t row = 0; row < kSmallH; ++row) {
    const uint32_t y = kSmallH - 1 - row;
    for (uint32_t x = 0; x < kSmallW; ++x) pixels.insert(pixels.end(), {1, uint8_t(y * kSmallW + x)});
    pixels.insert(pixels.end(), {0, 0});
  }
  // The pair 0, 1 ends the bitmap, as 0, 0 ends a row.
  pixels.insert(pixels.end(), {0, 1});
  const uint32_t offset = 14 + 40 + palette * 4;
  Bytes b = {'B', 'M'};
  put_le32(b, offset + uint32_t(pixels.size()));
  put_le32(b, 0);
  put_le32(b, offset);
  put_le32(b, 40);
  put_le32(b, kSmallW);
  put_le32(b, kSmallH);
  put_le16(b, 1);
  put_le16(b, 8);
  put_le32(b, 1);  // BI_RLE8
  put_le32(b, uint32_t(pixels.size()));
  put_le32(b, 2835);
  put_le32(b, 2835);
  put_le32(b, palette);
  put_le32(b, 0);
  for (uint32_t i = 0; i < palette; ++i) {
    const Rgb c = small_pixel(i % kSmallW, i / kSmallW);
    b.insert(b.end(), {c[2], c[1], c[0], 0});
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(BmpOrientation, RunLengthRowsAreBottomUp) {
  qmtest::TempDir dir;
  const fs::path p = dir / "rle.bmp";
  qmtest::write_bytes(p, bmp_rle8());
  auto d = decode_image_file(p, 4096);
  ASSERT_TRUE(d) << d.error();
  expect_small(*d);
  auto src = qmtest::fixture("a.png");
  // The handwritten file has been checked by now, so a missing fixture ends the test without
  // marking it skipped.
  if (!src) return;
  const fs::path im = dir / "im-rle.bmp";
  ASSERT_TRUE(qmtest::run_tool("convert '" + src->string() + "' -type palette -compress RLE BMP3:'" + im.string() + "'"));
  auto from_im = decode_image_file(im, 4096);
  ASSERT_TRUE(from_im) << from_im.error();
  expect_shown(from_im->frames[0], 1, 0);
}

// ImageMagick's TIFF writer records each orientation it is given.
TEST(TiffOrientation, EveryOrientationImageMagickWrites) {
  auto src = qmtest::fixture("a.png");
  if (!src) GTEST_SKIP();
  qmtest::TempDir dir;
  // Listed in the order of the tag values, so names[o - 1] belongs to tag o; "RightTop", for one,
  // is 6.
  const char* names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(names[o - 1]);
    const fs::path p = dir / ("im" + std::to_string(o) + ".tif");
    // -orient sets the tag and leaves the pixels where they are, so the stored picture is the same
    // each time and expect_shown can work from it.
    ASSERT_TRUE(qmtest::run_tool("convert '" + src->string() + "' -orient " + names[o - 1] + " '" + p.string() + "'"));
    auto d = decode_image_file(p, 4096);
    ASSERT_TRUE(d) << d.error();
    expect_shown(d->frames[0], o, 0);
  }
}

// ImageMagick's own bottom-up BMP and ffmpeg's TGA of the known picture.
TEST(BmpOrientation, FilesOtherProgramsWrote) {
  for (const char* name : {"a.bmp", "a.tga", "rle.tga"}) {
    SCOPED_TRACE(name);
    auto src = qmtest::fixture(name);
    // A file that could not be made is passed over and the others are still checked.
    if (!src) continue;
    auto d = decode_image_file(*src, 4096);
    ASSERT_TRUE(d) << d.error();
    expect_shown(d->frames[0], 1, 0);
  }
}

}  // namespace orientation_files
