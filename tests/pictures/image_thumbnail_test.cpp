/*
 * Checks how thumbnails are made from picture files: the arithmetic of the fitted size, the
 * shrinking filter, the choice of renderer by extension, and the decoding of real files. The
 * helpers first build RGBA pixels, four bytes each in row order, then encode them in memory with
 * another library or by hand. The fixture writes those bytes under a chosen name into a temporary
 * directory, and the tests read the result back through the thumbnail functions and probe single
 * pixels. The name matters as much as the bytes, since the extension picks the decoder. Lossy
 * formats are compared with a margin, lossless ones mostly exactly.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstddef>
#include <sys/stat.h>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "pictures/image_thumbnail.h"
#include "entries/entry_icons.h"
#include "pictures/raster_decoders.h"
#include "temp_dir.h"
#include "pictures/triangle_resize.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A picture whose colour varies across it, so a wrong row or column order shows.
Bytes gradient(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  // The product is widened to size_t before multiplying, so large sides do not overflow 32 bits.
  Bytes px(size_t(w) * h * 4);
  Bytes row(size_t(w) * 4);
  for (uint32_t x = 0; x < w; ++x) {
    // Red runs from 0 in the first column to 255 in the last. The divisor is at least 1, so a
    // picture one pixel wide gets red 0 instead of a division by zero.
    row[x * 4] = uint8_t(x * 255 / std::max(w - 1, 1u));
    row[x * 4 + 2] = 80;
    row[x * 4 + 3] = alpha;
  }
  for (uint32_t y = 0; y < h; ++y) {
    // Green depends on the row alone, so the shared row buffer has its green bytes rewritten and
    // is then copied whole.
    const uint8_t green = uint8_t(y * 255 / std::max(h - 1, 1u));
    for (uint32_t x = 0; x < w; ++x) row[x * 4 + 1] = green;
    std::copy(row.begin(), row.end(), px.begin() + long(size_t(y) * w * 4));
  }
  return px;
}

// Fills whole 32-bit words instead of single bytes. The colour goes in and out of the words by
// memcpy, so the R, G, B, A byte order holds whatever the byte order of the machine.
Bytes solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  std::vector<uint32_t> words(size_t(w) * h);
  uint32_t word;
  std::memcpy(&word, rgba.data(), 4);
  std::fill(words.begin(), words.end(), word);
  Bytes px(words.size() * 4);
  std::memcpy(px.data(), words.data(), px.size());
  return px;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Write callback for the stb encoders. They may call it several times for one picture, so it
// appends; context must point to the Bytes that collects the file.
void append_to(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes png_bytes(uint32_t w, uint32_t h, const Bytes& px) {
  Bytes out;
  // The last argument is the distance between rows in bytes, w * 4 because the rows are packed
  // without padding.
  stbi_write_png_to_func(append_to, &out, int(w), int(h), 4, px.data(), int(w * 4));
  return out;
}

Bytes jpeg_bytes(uint32_t w, uint32_t h, const Bytes& px) {
  Bytes out;
  // Quality 90 is still lossy and JPEG has no alpha channel, so pixels read back from this need a
  // margin and come out opaque.
  stbi_write_jpg_to_func(append_to, &out, int(w), int(h), 4, px.data(), 90);
  return out;
}

Bytes bmp_bytes(uint32_t w, uint32_t h, const Bytes& px) {
  Bytes out;
  stbi_write_bmp_to_func(append_to, &out, int(w), int(h), 4, px.data());
  return out;
}

Bytes tga_bytes(uint32_t w, uint32_t h, const Bytes& px) {
  Bytes out;
  stbi_write_tga_to_func(append_to, &out, int(w), int(h), 4, px.data());
  return out;
}

Bytes webp_bytes(uint32_t w, uint32_t h, const Bytes& px) {
  uint8_t* encoded = nullptr;
  // The lossless encoder allocates the output itself and returns its size, 0 on failure. The bytes
  // are copied out before the buffer goes back through WebPFree.
  size_t size = WebPEncodeLosslessRGBA(px.data(), int(w), int(h), int(w * 4), &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// Low byte first, as GIF, ICO, BMP and the "II" form of TIFF store their numbers. JPEG segment
// lengths are the other way round and do not go through here.
void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

// An uncompressed GIF: 4-colour palette (black, white, red, blue), the LZW
// table reset after every two pixels so the code width stays at 3 bits.
Bytes gif_bytes(uint16_t w, uint16_t h, const std::vector<uint8_t>& indices) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(b, w);
  put16(b, h);
  // In 0x81 the top bit announces the table and the low bits, value 1, give its size as 2^(1+1) =
  // 4. The two zeros are the background index and the aspect ratio.
  b.insert(b.end(), {0x81, 0, 0});  // global table of 4 colours
  b.insert(b.end(), {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255});
  b.push_back(',');
  put16(b, 0);
  put16(b, 0);
  put16(b, w);
  put16(b, h);
  b.push_back(0);
  b.push_back(2);  // minimum code size
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  // Packs 3-bit codes from the lowest bit upwards. Codes 4, 2, 3 give 4 + (2 << 3) + (3 << 6) =
  // 212, which goes out as one byte while the ninth bit waits in acc.
  auto emit = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    // With a minimum code size of 2, code 4 clears the table and 5 ends the data. Without the
    // clear, the growing table would soon make the decoder read 4-bit codes.
    if (i % 2 == 0) emit(4);
    emit(indices[i]);
  }
  emit(5);
  // Flushes the last partial byte, padded with zero bits above the code.
  if (bits) data.push_back(uint8_t(acc));
  // GIF data travels in blocks of at most 255 bytes, each led by its length. A 64 x 32 picture has
  // 1024 clears, 2048 pixels and one end code, 9219 bits or 1153 bytes: four full blocks and one
  // of 133.
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    b.push_back(uint8_t(n));
    b.insert(b.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  // A block of length 0 ends the picture data; the semicolon ends the file.
  b.push_back(0);
  b.push_back(';');
  return b;
}

// A TIFF of 8-bit RGBA with unassociated alpha, optionally an orientation tag.
void write_tiff(const fs::path& path, uint32_t w, uint32_t h, const Bytes& px, uint16_t orientation = 1) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // ASSERT needs a function returning void, and it leaves only this helper: the calling test
  // carries on after a failure here.
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  // Marks the fourth sample as straight alpha, so a reader does not take the colours as already
  // multiplied by it.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Only the tag changes; the rows are written in the order of px whatever the orientation says.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  // One strip holds the whole picture.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  for (uint32_t y = 0; y < h; ++y)
    TIFFWriteScanline(tif, const_cast<uint8_t*>(&px[size_t(y) * w * 4]), y, 0);
  TIFFClose(tif);
}

// An EXIF block saying "orientation 6", placed right after the SOI marker.
Bytes with_exif_orientation_6(const Bytes& jpeg) {
  // Little-endian TIFF header: the mark, 42, and the offset 8 of the first directory, which
  // follows directly.
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  put16(tiff, 1);       // one entry
  put16(tiff, 0x0112);  // Orientation
  put16(tiff, 3);       // SHORT
  put32(tiff, 1);
  // The value field is four bytes wide. A SHORT sits in its first two, and the zero after it is
  // padding.
  put16(tiff, 6);
  put16(tiff, 0);
  put32(tiff, 0);  // no further directory
  Bytes app1 = {0xFF, 0xE1};
  // The segment length counts its own 2 bytes, the 6 of the Exif mark and the 26 of the TIFF
  // block: 34. JPEG wants it high byte first, hence the two pushes instead of put16.
  const uint16_t length = uint16_t(2 + 6 + tiff.size());
  app1.push_back(uint8_t(length >> 8));
  app1.push_back(uint8_t(length));
  app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The first two bytes are the SOI marker, so the input must hold at least those.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// No bounds check: x and y must lie inside the picture, so tests confirm that a thumbnail exists
// before calling this.
std::array<uint8_t, 4> pixel(const ThumbnailPicture& p, uint32_t x, uint32_t y) {
  const uint8_t* q = &p.pixels[(size_t(y) * p.width + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// --- size arithmetic ---------------------------------------------------------

struct ThumbFitCase {
  // The source sides, the side of the square box to fit into, and the expected result.
  uint32_t w, h, size, want_w, want_h;
};
class FitSize : public ::testing::TestWithParam<ThumbFitCase> {};

TEST_P(FitSize, ShrinksToFitNeverEnlarges) {
  const ThumbFitCase& c = GetParam();
  EXPECT_EQ(thumbnail_fit_size(c.w, c.h, c.size), std::make_pair(c.want_w, c.want_h));
}

// The longer side becomes the box and the other follows in proportion: 3000 * 420 / 4000 = 315. In
// the last case 10 * 420 / 421 = 9.98 rounds back to 10. A box of 0 still gives 1 x 1.
INSTANTIATE_TEST_SUITE_P(Sizes, FitSize,
                         ::testing::Values(ThumbFitCase{4000, 3000, 420, 420, 315}, ThumbFitCase{3000, 4000, 420, 315, 420},
                                           ThumbFitCase{300, 200, 420, 300, 200}, ThumbFitCase{420, 420, 420, 420, 420},
                                           ThumbFitCase{4000, 3000, 0, 1, 1}, ThumbFitCase{4000, 3000, 1, 1, 1},
                                           ThumbFitCase{4, 2, 3, 3, 2},       // 1.5 rounds away from zero
                                           ThumbFitCase{1000, 1, 10, 10, 1},  // 0.01 is raised to 1
                                           ThumbFitCase{421, 10, 420, 420, 10}),
                         [](const auto& info) {
                           const ThumbFitCase& c = info.param;
                           return std::to_string(c.w) + "x" + std::to_string(c.h) + "_at_" + std::to_string(c.size);
                         });

// --- triangle shrink ---------------------------------------------------------

struct ShrinkCase {
  uint32_t sw, sh, dw, dh;
};
class TriangleShrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(TriangleShrink, UniformPictureStaysUniform) {
  const ShrinkCase& c = GetParam();
  // The temporary picture lives until the end of the full expression, so its data pointer is valid
  // throughout the call.
  auto out = resize_rgba_triangle(solid(c.sw, c.sh, {37, 180, 250, 255}).data(), c.sw, c.sh, c.dw, c.dh);
  ASSERT_EQ(out.size(), size_t(c.dw) * c.dh * 4);
  // Exact equality: filter weights that do not add up to one, or a rounding drift between passes,
  // would shift a flat colour.
  EXPECT_EQ(out, solid(c.dw, c.dh, {37, 180, 250, 255}));
}

// Covers slight and steep ratios, a side that keeps its length, and sources narrower than a filter
// might expect, such as one column of 999 pixels.
INSTANTIATE_TEST_SUITE_P(Ratios, TriangleShrink,
                         ::testing::Values(ShrinkCase{500, 375, 420, 315}, ShrinkCase{7, 5, 3, 2},
                                           ShrinkCase{4000, 3, 1, 1}, ShrinkCase{1, 999, 1, 10},
                                           ShrinkCase{421, 10, 420, 10}),
                         [](const auto& info) {
                           const ShrinkCase& c = info.param;
                           return std::to_string(c.sw) + "x" + std::to_string(c.sh) + "_to_" + std::to_string(c.dw) +
                                  "x" + std::to_string(c.dh);
                         });

TEST(TriangleShrinkColours, AveragesAndIgnoresTransparentColour) {
  const Bytes black_white = {0, 0, 0, 255, 255, 255, 255, 255};
  auto grey = resize_rgba_triangle(black_white.data(), 2, 1, 1, 1);
  // The mean of 0 and 255 is 127.5, so either way of rounding it is accepted.
  EXPECT_NEAR(grey[0], 128, 1);
  // A transparent black neighbour does not darken the opaque white pixel.
  const Bytes clear_white = {0, 0, 0, 0, 255, 255, 255, 255};
  auto edge = resize_rgba_triangle(clear_white.data(), 2, 1, 1, 1);
  // Colour is weighted by alpha: (0 * 0 + 255 * 255) / 255 = 255. Alpha itself is a plain mean,
  // again 127.5.
  EXPECT_EQ(edge[0], 255);
  EXPECT_NEAR(edge[3], 128, 1);
  // With no alpha at all there is no weight to average by. The result must be all zeros, not the
  // hidden colour 9.
  const Bytes clear = {9, 9, 9, 0, 9, 9, 9, 0};
  EXPECT_EQ(resize_rgba_triangle(clear.data(), 2, 1, 1, 1), (Bytes{0, 0, 0, 0}));
}

// --- renderer choice -----------------------------------------------------------

struct ChoiceCase {
  const char* ext;
  ThumbnailRenderer want;
};
class RendererChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RendererChoice, FirstMatchOfTheTable) {
  EXPECT_EQ(thumbnail_renderer_for(GetParam().ext), GetParam().want) << GetParam().ext;
}

// Raster names match in lower case only, while the PDF, raw and shell names here match in either
// case. The last lambda names the tests; gtest rejects an empty name, so the empty extension
// becomes "empty".
INSTANTIATE_TEST_SUITE_P(
    Extensions, RendererChoice,
    ::testing::Values(ChoiceCase{"jpg", ThumbnailRenderer::Raster}, ChoiceCase{"tif", ThumbnailRenderer::Raster},
                      ChoiceCase{"ico", ThumbnailRenderer::Raster}, ChoiceCase{"webp", ThumbnailRenderer::Raster},
                      ChoiceCase{"JPG", ThumbnailRenderer::None},  // raster names match exactly
                      ChoiceCase{"jpe", ThumbnailRenderer::None}, ChoiceCase{"pdf", ThumbnailRenderer::Pdf},
                      ChoiceCase{"PDF", ThumbnailRenderer::Pdf}, ChoiceCase{"cr2", ThumbnailRenderer::Raw},
                      ChoiceCase{"DNG", ThumbnailRenderer::Raw}, ChoiceCase{"mkv", ThumbnailRenderer::Shell},
                      ChoiceCase{"MKV", ThumbnailRenderer::Shell}, ChoiceCase{"ts", ThumbnailRenderer::Shell},
                      ChoiceCase{"docx", ThumbnailRenderer::Shell}, ChoiceCase{"ODS", ThumbnailRenderer::Shell},
                      ChoiceCase{"txt", ThumbnailRenderer::None}, ChoiceCase{"", ThumbnailRenderer::None}),
    [](const auto& info) { return *info.param.ext ? std::string(info.param.ext) : std::string("empty"); });

TEST(OfficeExtension, CaseInsensitiveList) {
  for (const char* ext : {"doc", "xls", "ppt", "odt", "ods", "odp", "docx", "xlsx", "pptx", "PPTX", "Doc"})
    EXPECT_TRUE(is_office_extension(ext)) << ext;
  // "docm" and "do" show that the whole extension must match, not just its beginning.
  for (const char* ext : {"pdf", "rtf", "docm", "", "do"}) EXPECT_FALSE(is_office_extension(ext)) << ext;
}

// --- raster files --------------------------------------------------------------

class ImageThumbnail : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so tests do not share this member.
  qmtest::TempDir dir;
  // Returns the full path for the thumbnail call. Writing the same name again replaces the earlier
  // file, which the orientation test relies on in its loop.
  fs::path put(const std::string& name, const Bytes& bytes) {
    fs::path p = dir / name;
    write_bytes(p, bytes);
    return p;
  }
};

TEST_F(ImageThumbnail, LargeJpegShrinksToFitAndSizeZeroGivesOnePixel) {
  fs::path p = put("big.jpg", jpeg_bytes(4000, 3000, gradient(4000, 3000)));
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 420u);
  EXPECT_EQ(t->height, 315u);
  ASSERT_EQ(t->pixels.size(), 420u * 315 * 4);
  // the gradient survives: red grows left to right, green top to bottom
  EXPECT_LT(pixel(*t, 5, 5)[0], 20);
  // Column 414 of 0 to 419 should hold a red of about 252; the limit of 235 leaves room for JPEG
  // loss and the filter.
  EXPECT_GT(pixel(*t, 414, 5)[0], 235);
  EXPECT_GT(pixel(*t, 5, 309)[1], 235);
  EXPECT_EQ(pixel(*t, 200, 150)[3], 255);

  // Goes through the renderer choice with an explicit extension, unlike the direct raster call
  // above.
  auto one = render_thumbnail(p, "jpg", 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  EXPECT_EQ(one->height, 1u);
}

TEST_F(ImageThumbnail, TallPictureFitsByItsHeight) {
  fs::path p = put("tall.jpg", jpeg_bytes(3000, 4000, solid(3000, 4000, {10, 200, 30, 255})));
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 315u);
  EXPECT_EQ(t->height, 420u);
  auto mid = pixel(*t, 100, 100);
  EXPECT_NEAR(mid[0], 10, 3);
  EXPECT_NEAR(mid[1], 200, 3);
  EXPECT_NEAR(mid[2], 30, 3);
}

TEST_F(ImageThumbnail, SmallPngKeepsItsSizeAndStraightAlpha) {
  // Alpha 128 makes premultiplying visible: the blue of 80 would come back as about 40.
  Bytes px = gradient(300, 200, 128);
  fs::path p = put("small.png", png_bytes(300, 200, px));
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 300u);
  EXPECT_EQ(t->height, 200u);
  EXPECT_EQ(t->pixels, px);  // never resampled, alpha not premultiplied
}

// The extension in name selects the decoder, and encode has the shape shared by the helpers above,
// so a format is one line in the table.
struct ThumbFormatCase {
  const char* name;
  Bytes (*encode)(uint32_t, uint32_t, const Bytes&);
};
// ImageThumbnail already derives from testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class EveryFormat : public ImageThumbnail, public ::testing::WithParamInterface<ThumbFormatCase> {};

TEST_P(EveryFormat, DecodesRightSideUpAndShrinks) {
  const ThumbFormatCase& c = GetParam();
  Bytes px = solid(64, 32, {0, 0, 255, 255});
  // The first 64 * 8 pixels are the top 8 of 32 rows. Formats that store the bottom row first
  // would show blue there if read unturned. The copy length of 4 carries the zero bytes inside the
  // literal.
  for (uint32_t i = 0; i < 64 * 8; ++i) std::memcpy(&px[i * 4], "\xff\x00\x00\xff", 4);  // top rows red
  fs::path p = put(c.name, c.encode(64, 32, px));
  // A box of 100 is larger than both sides, so this one keeps 64 x 32; the box of 16 below forces
  // a shrink to 16 x 8.
  auto full = image_thumbnail_rgba(p, 100);
  ASSERT_TRUE(full) << c.name;
  EXPECT_EQ(full->width, 64u);
  EXPECT_EQ(full->height, 32u);
  EXPECT_GT(pixel(*full, 10, 1)[0], 200) << "top row first";
  EXPECT_GT(pixel(*full, 10, 31)[2], 200);
  auto small = image_thumbnail_rgba(p, 16);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 16u);
  EXPECT_EQ(small->height, 8u);
}

// Adapts gif_bytes to the common encoder shape. It maps red 255 to palette entry 2, red, and
// anything else to 3, blue, so it suits only two-colour pictures. Both sides must fit in 16 bits.
Bytes gif_encode(uint32_t w, uint32_t h, const Bytes& px) {
  std::vector<uint8_t> indices;
  for (size_t i = 0; i < size_t(w) * h; ++i) indices.push_back(px[i * 4] == 255 ? 2 : 3);
  return gif_bytes(uint16_t(w), uint16_t(h), indices);
}

// Test names drop the leading "a." because gtest allows no dot in them.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(ThumbFormatCase{"a.png", png_bytes}, ThumbFormatCase{"a.jpeg", jpeg_bytes},
                                           ThumbFormatCase{"a.bmp", bmp_bytes}, ThumbFormatCase{"a.tga", tga_bytes},
                                           ThumbFormatCase{"a.gif", gif_encode}, ThumbFormatCase{"a.webp", webp_bytes}),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

TEST_F(ImageThumbnail, TiffIsStraightAlphaAndFollowsItsOrientationTag) {
  Bytes px = solid(40, 20, {200, 100, 50, 128});
  std::memcpy(&px[0], "\xff\x00\x00\xff", 4);  // first stored pixel opaque red
  fs::path p = dir / "a.tiff";
  write_tiff(p, 40, 20, px, ORIENTATION_BOTRIGHT);
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 40u);
  EXPECT_EQ(t->height, 20u);
  // Stored from the bottom right, as the viewer shows it: the first stored
  // pixel lands in the last corner.
  EXPECT_EQ(pixel(*t, 39, 19), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  auto mid = pixel(*t, 20, 10);
  // The margin covers a trip through premultiplied colour: at alpha 128, 200 becomes 100 and
  // returns as 199. Alpha takes no such trip and must be exact.
  EXPECT_NEAR(mid[0], 200, 2);
  EXPECT_NEAR(mid[1], 100, 2);
  EXPECT_NEAR(mid[2], 50, 2);
  EXPECT_EQ(mid[3], 128);
}

// Orientation 6 turns the picture a quarter clockwise, as the image viewer
// shows it: the stored left column becomes the top row. Small pictures are
// decoded whole; large ones shrink while decoding, and the full size turns too.
TEST_F(ImageThumbnail, ExifOrientationTurnsTheThumbnailAsTheViewerShowsIt) {
  struct Case {
    uint32_t w, h, size, want_w, want_h;
  };
  // 80 x 40 fits and is only turned, to 40 x 80. 1600 x 800 fits a box of 200 as 200 x 100, which
  // turned is 100 x 200.
  for (const Case c : {Case{80, 40, 420, 40, 80}, Case{1600, 800, 200, 100, 200}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    fs::path p = put("rotated.jpg", with_exif_orientation_6(jpeg_bytes(c.w, c.h, gradient(c.w, c.h))));
    auto t = image_thumbnail_rgba(p, c.size);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, c.want_w);
    EXPECT_EQ(t->height, c.want_h);
    // Both sides must be at least 2 here, since the subtraction is unsigned.
    const auto top_left = pixel(*t, 1, 1), bottom_left = pixel(*t, 1, t->height - 2), top_right = pixel(*t, t->width - 2, 1);
    EXPECT_LT(top_left[0], 40);  // stored bottom-left: no red, full green
    EXPECT_GT(top_left[1], 215);
    EXPECT_GT(bottom_left[0], 215);  // stored bottom-right
    EXPECT_LT(top_right[1], 40);     // stored top-left
  }
}

// A CMYK JPEG in the Adobe convention (inverted values), every pixel `cmyk`.
Bytes cmyk_jpeg(uint32_t w, uint32_t h, std::array<uint8_t, 4> cmyk) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 makes libjpeg allocate the memory and grow it. It keeps the two
  // addresses, so both variables must outlive the compression.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(size_t(w) * 4);
  for (uint32_t x = 0; x < w; ++x) std::memcpy(&row[x * 4], cmyk.data(), 4);
  // jpeg_write_scanlines advances next_scanline, which ends the loop. The same row serves for the
  // whole picture.
  while (cinfo.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // out and size are final only after jpeg_finish_compress. The buffer belongs to the caller,
  // hence the copy and the free.
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST_F(ImageThumbnail, CmykJpegBecomesRgb) {
  // Inverted values mean 255 is no ink: no cyan and no black, full magenta and yellow, so red.
  fs::path p = put("print.jpg", cmyk_jpeg(32, 16, {255, 0, 0, 255}));  // no cyan: red
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 32u);
  auto mid = pixel(*t, 16, 8);
  EXPECT_GT(mid[0], 230);
  EXPECT_LT(mid[1], 25);
  EXPECT_LT(mid[2], 25);
  EXPECT_EQ(mid[3], 255);
}

TEST_F(ImageThumbnail, FormatComesFromTheExtensionNotTheContent) {
  Bytes png = png_bytes(30, 20, gradient(30, 20));
  EXPECT_FALSE(image_thumbnail_rgba(put("png.jpg", png), 64));
  EXPECT_FALSE(image_thumbnail_rgba(put("png.tga", png), 64));
  EXPECT_FALSE(image_thumbnail_rgba(put("png.webp", png), 64));
  EXPECT_FALSE(image_thumbnail_rgba(put("png.txt", png), 64));
  // A file called just "png" has no extension at all.
  EXPECT_FALSE(image_thumbnail_rgba(put("png", png), 64));
  // The same bytes work under their right name, so the refusals above come from the names.
  EXPECT_TRUE(image_thumbnail_rgba(put("png.png", png), 64));
}

TEST_F(ImageThumbnail, DamagedOrMissingFilesGiveNothing) {
  Bytes png = png_bytes(64, 64, gradient(64, 64));
  Bytes jpeg = jpeg_bytes(64, 64, gradient(64, 64));
  // The damage sits at different depths: pixel data cut short, a header with nothing after it, no
  // bytes, wrong marks. The TIFF points to a directory at 0x7fffffff, and the icon claims 65535
  // bytes at offset 22, exactly where the file ends.
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"cut.png", Bytes(png.begin(), png.begin() + long(png.size() / 2))},
      {"header.jpg", Bytes(jpeg.begin(), jpeg.begin() + 20)},
      {"empty.png", {}},
      {"noise.gif", Bytes(300, 0x47)},
      {"noise.bmp", Bytes{'B', 'M', 1, 2, 3}},
      {"noise.webp", Bytes{'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P'}},
      {"noise.tiff", Bytes{'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}},
      {"noise.ico", Bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xff, 0xff, 0, 0, 22, 0, 0, 0}},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(image_thumbnail_rgba(put(name, bytes), 64)) << name;
  EXPECT_FALSE(image_thumbnail_rgba(dir / "missing.png", 64));
  // A directory is refused as well, though its path exists.
  EXPECT_FALSE(image_thumbnail_rgba(dir.path(), 64));
}

// A job waiting on a FIFO would hold one of the loader's four slots forever.
TEST_F(ImageThumbnail, PipesNamedLikePicturesAreRefusedWithoutWaiting) {
  for (const char* name : {"pipe.png", "pipe.jpg", "pipe.tif"}) {
    // Opening a pipe for reading normally blocks until a writer appears. None does here, so code
    // that waited would hang this test.
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0) << name;
    EXPECT_FALSE(image_thumbnail_rgba(dir / name, 64)) << name;
  }
}

TEST_F(ImageThumbnail, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // 12000 x 10000 in the header, nothing behind it
  Bytes png = png_bytes(8, 8, gradient(8, 8));
  // The PNG width starts at byte 16, after the signature, chunk length and chunk type, and the
  // height at 20, high byte first: 0x2ee0 = 12000 and 0x2710 = 10000.
  png[16] = 0, png[17] = 0, png[18] = 0x2e, png[19] = 0xe0;
  png[20] = 0, png[21] = 0, png[22] = 0x27, png[23] = 0x10;
  auto r = decode_raster_memory(png, RasterFormat::Png);
  ASSERT_FALSE(r);
  // The header checksum no longer fits the patched size either, so the message is checked to show
  // that the size caused the refusal.
  EXPECT_NE(r.error().find("12000x10000"), std::string::npos) << r.error();

  Bytes bmp = bmp_bytes(8, 8, gradient(8, 8));
  const int32_t side = 30000;
  // Width and height of a BMP sit at bytes 18 and 22. At 30000 each, the pixels would need 3.6 GB
  // as RGBA.
  std::memcpy(&bmp[18], &side, 4);
  std::memcpy(&bmp[22], &side, 4);
  EXPECT_FALSE(decode_raster_memory(bmp, RasterFormat::Bmp));
}

// --- ICO -----------------------------------------------------------------------

// An icon directory over the given payloads, each with its declared size.
Bytes ico_file(const std::vector<std::tuple<uint8_t, uint8_t, uint16_t, Bytes>>& entries) {
  Bytes b;
  put16(b, 0);
  put16(b, 1);
  put16(b, uint16_t(entries.size()));
  // Payloads start after the 6-byte header and 16 bytes per entry: 38 for two entries.
  uint32_t offset = uint32_t(6 + 16 * entries.size());
  for (const auto& [w, h, bits, payload] : entries) {
    // Sides are single bytes, and 0 stands for 256.
    b.insert(b.end(), {w, h, 0, 0});
    put16(b, 1);
    put16(b, bits);
    put32(b, uint32_t(payload.size()));
    put32(b, offset);
    offset += uint32_t(payload.size());
  }
  // Same order as the entries, or the offsets written above would point to the wrong payload.
  for (const auto& e : entries) b.insert(b.end(), std::get<3>(e).begin(), std::get<3>(e).end());
  return b;
}

// A 24-bit BMP payload, all green, whose AND mask makes the left half transparent.
Bytes dib_24_with_mask(uint32_t w, uint32_t h) {
  Bytes b;
  put32(b, 40);
  put32(b, w);
  // An icon bitmap declares twice its height, because the mask rows follow the colour rows.
  put32(b, h * 2);
  put16(b, 1);
  put16(b, 24);
  // The remaining 24 bytes of the 40-byte header.
  for (int i = 0; i < 6; ++i) put32(b, 0);
  // Rows are padded to 4 bytes: 16 pixels take (384 + 31) / 32 * 4 = 48 bytes.
  const uint32_t row = (w * 24 + 31) / 32 * 4;
  for (uint32_t y = 0; y < h; ++y) {
    Bytes line(row, 0);
    for (uint32_t x = 0; x < w; ++x) line[x * 3 + 1] = 255;  // B G R
    b.insert(b.end(), line.begin(), line.end());
  }
  const uint32_t mask_row = (w + 31) / 32 * 4;
  for (uint32_t y = 0; y < h; ++y) {
    Bytes line(mask_row, 0);
    // One bit per pixel, the leftmost in the top bit; a set bit means transparent. At width 16 the
    // first byte becomes 0xff and the second stays 0. The rows are all alike, so their order does
    // not matter.
    for (uint32_t x = 0; x < w / 2; ++x) line[x / 8] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

TEST_F(ImageThumbnail, IcoTakesTheLargestEntry) {
  Bytes big = png_bytes(48, 48, solid(48, 48, {255, 0, 0, 255}));
  // The small green entry comes first, so taking the first one instead of the largest would show
  // in both size and colour.
  fs::path p = put("app.ico", ico_file({{16, 16, 24, dib_24_with_mask(16, 16)}, {48, 48, 32, big}}));
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 48u);
  EXPECT_EQ(t->height, 48u);
  EXPECT_EQ(pixel(*t, 20, 20), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(ImageThumbnail, IcoBitmapPayloadHonoursItsMask) {
  fs::path p = put("mask.ico", ico_file({{16, 16, 24, dib_24_with_mask(16, 16)}}));
  auto t = image_thumbnail_rgba(p, 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 16u);
  EXPECT_EQ(t->height, 16u);
  // Column 2 lies in the masked left half, column 12 in the visible right half.
  EXPECT_EQ(pixel(*t, 2, 3)[3], 0);
  EXPECT_EQ(pixel(*t, 12, 3), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(ImageThumbnail, IcoEntryPointingOutsideTheFileIsSkipped) {
  Bytes good = png_bytes(8, 8, solid(8, 8, {1, 2, 3, 255}));
  // The first entry's declared 0 x 0 means 256 x 256, so it would win by size. Its length field
  // starts at byte 8 of the entry, after the 6-byte header; patching three bytes turns 10 into
  // 16777215.
  Bytes file = ico_file({{0, 0, 32, Bytes(10, 0)}, {8, 8, 32, good}});
  // the 256 x 256 entry claims far more bytes than the file holds
  file[6 + 8] = 0xff, file[6 + 9] = 0xff, file[6 + 10] = 0xff;
  auto t = image_thumbnail_rgba(put("broken.ico", file), 420);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 8u);
}

TEST(PlaceholderRenderers, GiveNothing) {
  qmtest::TempDir dir;
  // Only the PDF is put on disk; the other three paths name files that do not exist.
  write_bytes(dir / "a.pdf", Bytes{'%', 'P', 'D', 'F'});
  EXPECT_FALSE(render_thumbnail(dir / "a.pdf", "pdf", 420));
  EXPECT_FALSE(render_thumbnail(dir / "a.cr2", "cr2", 420));
  EXPECT_FALSE(render_thumbnail(dir / "a.mp4", "mp4", 420));
  EXPECT_FALSE(render_thumbnail(dir / "a.txt", "txt", 420));
}

}  // namespace
}  // namespace quillmoor
