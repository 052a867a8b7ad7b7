// Each output format of the conversion, read back by the program's decoders.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "convert/convert_encode.h"
#include "convert/convert_paths.h"
#include "convert/image_convert.h"
#include "pictures/image_decode.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Px = std::array<uint8_t, 4>;

// Left half opaque red, right half blue at alpha 128 (or opaque), 64 x 32.
Picture halves_picture(bool with_alpha) {
  // The vector starts zeroed at 64 * 32 * 4 = 8192 bytes, rows packed without padding; the offsets
  // below and the stride in write_png_source both rely on that.
  Picture p{64, 32, PixelLayout::Rgba8, std::vector<uint8_t>(64 * 32 * 4)};
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      // Row by row, four bytes a pixel: (48, 20), which a later test samples, starts at byte (20 *
      // 64 + 48) * 4 = 5312.
      uint8_t* q = &p.data[(y * 64 + x) * 4];
      const Px v = x < 32 ? Px{255, 0, 0, 255} : Px{0, 0, 255, uint8_t(with_alpha ? 128 : 255)};
      std::memcpy(q, v.data(), 4);
    }
  return p;
}

// An ASSERT in a helper returns from the helper only. The calling test is marked as failed but
// runs on, so its next step then meets a missing file.
void write_png_source(const fs::path& path, const Picture& rgba) {
  ASSERT_EQ(rgba.layout, PixelLayout::Rgba8);
  ASSERT_TRUE(stbi_write_png(path.c_str(), int(rgba.width), int(rgba.height), 4, rgba.data.data(),
                             int(rgba.width * 4)));
}

// Goes through to_rgba8 first, so the four-byte index holds for any layout the decoder gives back.
// It converts the whole picture on each call and does not check the coordinates, which must lie
// inside the picture.
Px at(const Picture& p, uint32_t x, uint32_t y) {
  std::vector<uint8_t> rgba = to_rgba8(p);
  Px v;
  std::memcpy(v.data(), &rgba[(size_t(y) * p.width + x) * 4], 4);
  return v;
}

// The tolerance is inclusive and applies to alpha as well: with 6, a wanted 255 accepts 249 and
// up. A tolerance of 0 demands the exact value.
void expect_near_px(Px got, Px want, int tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(int(got[c]), int(want[c]), tolerance) << what << " channel " << c;
}

// Fields not set here keep their defaults: no suffix and no output folder, so the result lands
// beside the source under the same stem.
ConvertOptions options_for(ConvertFormat format) {
  ConvertOptions o;
  o.output_format = format;
  o.quality = 90;
  return o;
}

// The instances below fill this by position, so a field added or moved here must be added or moved
// in every row of that list.
struct FormatCase {
  ConvertFormat format;
  const char* extension;
  bool keeps_alpha;     // the half-transparent blue comes back at alpha 128
  PixelLayout layout;   // what the file holds for an 8-bit source with alpha
  int tolerance;        // lossy formats
};

// The fixture is built anew for each format, so each one converts in a folder of its own and
// cannot pick up another's output.
class EachFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  qmtest::TempDir dir;
};

TEST_P(EachFormat, WritesAStandardFileOfItsFormat) {
  const FormatCase& c = GetParam();
  const fs::path src = dir / "halves.png";
  write_png_source(src, halves_picture(true));
  // An empty string means success; otherwise it is the error text, which this comparison then
  // prints.
  ASSERT_EQ(convert_one_image(src, options_for(c.format)), "");
  const fs::path out = dir / (std::string("halves.") + c.extension);
  ASSERT_TRUE(fs::exists(out)) << out;
  // The encoded bytes go to a temporary name first. Once the conversion has succeeded, that name
  // must be gone.
  EXPECT_FALSE(fs::exists(convert_temp_path(out)));
  auto back = decode_raster_image(out);
  ASSERT_TRUE(back) << back.error();
  // file_layout tells what the file stores, apart from the layout of the decoded picture. Only
  // JPEG, which has no alpha, is expected to store three channels here.
  EXPECT_EQ(back->file_layout, c.layout);
  ASSERT_EQ(back->picture.width, 64u);
  ASSERT_EQ(back->picture.height, 32u);
  // The samples sit 24 and 16 pixels from the colour edge at x = 32, so a lossy codec that blends
  // colours near the edge does not disturb them.
  expect_near_px(at(back->picture, 8, 8), {255, 0, 0, 255}, c.tolerance, "opaque red");
  const Px right = at(back->picture, 48, 20);
  if (c.keeps_alpha)
    expect_near_px(right, {0, 0, 255, 128}, c.tolerance, "translucent blue");
  else  // laid over white: (0*128 + 255*127 + 127) / 255 = 127
    expect_near_px(right, {127, 127, 255, 255}, c.tolerance, "blue over white");
}

// GIF has a test of its own below, because its pixels are either clear or opaque and cannot hold
// alpha 128. The extension becomes part of the test's name, so it has to be unique in this list.
INSTANTIATE_TEST_SUITE_P(
    Formats, EachFormat,
    ::testing::Values(FormatCase{ConvertFormat::Jpeg, "jpg", false, PixelLayout::Rgb8, 6},
                      FormatCase{ConvertFormat::Png, "png", true, PixelLayout::Rgba8, 0},
                      FormatCase{ConvertFormat::WebP, "webp", true, PixelLayout::Rgba8, 0},
                      FormatCase{ConvertFormat::Avif, "avif", true, PixelLayout::Rgba8, 12},
                      FormatCase{ConvertFormat::Tiff, "tif", true, PixelLayout::Rgba8, 0},
                      FormatCase{ConvertFormat::Bmp, "bmp", true, PixelLayout::Rgba8, 0},
                      FormatCase{ConvertFormat::Tga, "tga", true, PixelLayout::Rgba8, 0},
                      FormatCase{ConvertFormat::Ico, "ico", true, PixelLayout::Rgba8, 0}),
    [](const auto& info) { return std::string(info.param.extension); });

TEST(GifOutput, OnePaletteFrameWithClearPixelsForLowAlpha) {
  qmtest::TempDir dir;
  Picture p = halves_picture(false);
  // Clears 4 rows of 256 bytes, colour and alpha alike. The source has opaque halves, so its alpha
  // is now only 0 or 255, both of which a GIF can express.
  for (uint32_t y = 0; y < 4; ++y) std::memset(&p.data[y * 64 * 4], 0, 64 * 4);  // top rows transparent
  write_png_source(dir / "a.png", p);
  ASSERT_EQ(convert_one_image(dir / "a.png", options_for(ConvertFormat::Gif)), "");
  auto back = decode_image_file(dir / "a.gif", 0);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->frames.size(), 1u);
  const ImageFrame& f = back->frames[0];
  ASSERT_EQ(f.width, 64u);
  auto px = [&](uint32_t x, uint32_t y) {
    Px v;
    std::memcpy(v.data(), &f.pixels[(y * 64 + x) * 4], 4);
    return v;
  };
  // Only alpha is compared: the colour behind a clear pixel is not seen and may be anything.
  EXPECT_EQ(px(10, 1)[3], 0);
  EXPECT_EQ(px(10, 10), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(50, 10), (Px{0, 0, 255, 255}));
}

// Each channel becomes (c * a + 255 * (255 - a) + 127) / 255 in whole numbers, and alpha becomes
// 255. Black at alpha 128 gives 32512 / 255 = 127. The last pixel, alpha 1, gives 65097 / 255 =
// 255 for 200, 64997 / 255 = 254 for 100 and 64897 / 255 = 254 for 0. The layout keeps its four
// channels.
TEST(JpegOutput, FlatteningRoundsOverWhite) {
  Picture p{4, 1, PixelLayout::Rgba8, {0, 0, 0, 0, 0, 0, 0, 128, 10, 20, 30, 255, 200, 100, 0, 1}};
  Picture flat = flatten_onto_white(std::move(p));
  EXPECT_EQ(flat.data, (std::vector<uint8_t>{255, 255, 255, 255, 127, 127, 127, 255, 10, 20, 30, 255, 255, 254, 254, 255}));
}

TEST(JpegOutput, QualityZeroEncodesAsOneAndAboveHundredAsHundred) {
  Picture rgb = drop_alpha(halves_picture(false));
  auto q0 = encode_for_format(rgb, ConvertFormat::Jpeg, 0);
  auto q1 = encode_for_format(rgb, ConvertFormat::Jpeg, 1);
  auto q100 = encode_for_format(rgb, ConvertFormat::Jpeg, 100);
  auto q255 = encode_for_format(rgb, ConvertFormat::Jpeg, 255);
  ASSERT_TRUE(q0 && q1 && q100 && q255);
  EXPECT_EQ(*q0, *q1);
  EXPECT_EQ(*q255, *q100);
  // Without this, an encoder that ignored the quality altogether would pass the two equalities
  // above.
  EXPECT_LT(q1->size(), q100->size());
}

TEST(SixteenBitSources, StaySixteenBitInPngAndTiffOnly) {
  qmtest::TempDir dir;
  Picture deep{16, 8, PixelLayout::Rgb16, std::vector<uint8_t>(16 * 8 * 6)};
  auto* s = reinterpret_cast<uint16_t*>(deep.data.data());
  // The largest value is 383 * 97 + 1 = 37152, so nothing wraps. The low bytes vary, so a detour
  // through 8 bits a channel would show in the comparison.
  for (size_t i = 0; i < 16 * 8 * 3; ++i) s[i] = uint16_t(i * 97 + 1);  // low bytes matter
  auto png = encode_png(deep);
  ASSERT_TRUE(png);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the conversion opens it.
  std::ofstream(dir / "deep.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), long(png->size()));
  for (auto [format, ext, layout] : {std::tuple{ConvertFormat::Png, "png", PixelLayout::Rgb16},
                                     std::tuple{ConvertFormat::Bmp, "bmp", PixelLayout::Rgb8}}) {
    ConvertOptions o = options_for(format);
    // With the suffix the PNG result is deep_out.png; without it, the output name would be that of
    // the source.
    o.name_suffix = "_out";
    ASSERT_EQ(convert_one_image(dir / "deep.png", o), "") << ext;
    auto back = decode_raster_image(dir / (std::string("deep_out.") + ext));
    ASSERT_TRUE(back) << ext << ": " << back.error();
    EXPECT_EQ(back->picture.layout, layout) << ext;
    // Samples are compared for PNG only, since the BMP has been narrowed to 8 bits and its data is
    // half as long.
    if (layout == PixelLayout::Rgb16) {
      EXPECT_EQ(back->picture.data, deep.data) << ext;
    }
  }
}

// The source is written with one channel, at a stride of 8 bytes, and the result must store three:
// grey is widened on the way, not kept as a grey PNG.
TEST(GreySources, ComeOutAsRgb) {
  qmtest::TempDir dir;
  std::vector<uint8_t> grey(8 * 8, 90);
  ASSERT_TRUE(stbi_write_png((dir / "g.png").c_str(), 8, 8, 1, grey.data(), 8));
  ConvertOptions o = options_for(ConvertFormat::Png);
  o.name_suffix = "_rgb";
  ASSERT_EQ(convert_one_image(dir / "g.png", o), "");
  auto back = decode_raster_image(dir / "g_rgb.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->file_layout, PixelLayout::Rgb8);
}

// The TIFF decoder reads 8 bits a channel; the file's own samples are checked here.
TEST(SixteenBitSources, TiffKeepsEverySample) {
  qmtest::TempDir dir;
  Picture deep{5, 3, PixelLayout::Rgba16, std::vector<uint8_t>(5 * 3 * 8)};
  auto* s = reinterpret_cast<uint16_t*>(deep.data.data());
  // The last index, 59, goes below zero: 65535 - 65549 = -14. As i is unsigned this wraps in a
  // defined way, and the cast leaves 65522.
  for (size_t i = 0; i < 5 * 3 * 4; ++i) s[i] = uint16_t(65535 - i * 1111);
  auto png = encode_png(deep);
  ASSERT_TRUE(png);
  std::ofstream(dir / "d.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), long(png->size()));
  ConvertOptions o = options_for(ConvertFormat::Tiff);
  ASSERT_EQ(convert_one_image(dir / "d.png", o), "");
  TIFF* tif = TIFFOpen((dir / "d.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t bits = 0, spp = 0, compression = 0;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(spp, 4);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  // Holds one scanline of 5 pixels * 4 samples, 40 bytes. TIFFReadScanline is not told the
  // buffer's size, so it must grow with the picture.
  std::vector<uint16_t> row(5 * 4);
  for (uint32_t y = 0; y < 3; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    // s counts 16-bit samples, hence 20 a row, while memcmp counts bytes, hence 40. libtiff hands
    // the samples over in the machine's own byte order, as they are in the source.
    EXPECT_EQ(0, std::memcmp(row.data(), s + y * 20, 40)) << "row " << y;
  }
  TIFFClose(tif);
}

struct IcoCase {
  uint32_t w, h, want_w, want_h;
};
class IcoReduction : public ::testing::TestWithParam<IcoCase> {};

// The longer side is brought down to 256 and the other scaled with it, cut to a whole number: 300
// x 100 gives 100 * 256 / 300 = 85. For 5000 x 2 that would be 0, so a side is held at 1 or more.
// Sizes that already fit stay as they are.
TEST_P(IcoReduction, FitsWithin256KeepingTheAspect) {
  const IcoCase& c = GetParam();
  Picture p{c.w, c.h, PixelLayout::Rgb8, std::vector<uint8_t>(size_t(c.w) * c.h * 3, 77)};
  Picture r = reduce_for_ico(std::move(p));
  EXPECT_EQ(r.width, c.want_w);
  EXPECT_EQ(r.height, c.want_h);
  // Holds for the 200 x 100 case too: the picture comes back with alpha even when nothing had to
  // be reduced.
  EXPECT_EQ(r.layout, PixelLayout::Rgba8);
  auto ico = encode_ico(r);
  ASSERT_TRUE(ico);
  auto back = decode_raster_still(*ico, RasterFormat::Ico);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->picture.width, c.want_w);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IcoReduction,
                         ::testing::Values(IcoCase{1024, 512, 256, 128}, IcoCase{300, 100, 256, 85},
                                           IcoCase{200, 100, 200, 100}, IcoCase{256, 256, 256, 256},
                                           IcoCase{5000, 2, 256, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST(Resizing, TheSizeRuleReachesTheOutput) {
  qmtest::TempDir dir;
  write_png_source(dir / "a.png", halves_picture(false));
  ConvertOptions o = options_for(ConvertFormat::Png);
  // Only the width is given; the height follows the aspect, 32 * 16 / 64 = 8.
  o.resize = ResizeSpec::width(16);
  o.name_suffix = "_w16";
  ASSERT_EQ(convert_one_image(dir / "a.png", o), "");
  auto back = decode_raster_image(dir / "a_w16.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->picture.width, 16u);
  EXPECT_EQ(back->picture.height, 8u);
  // no enlargement unless asked
  o.resize = ResizeSpec::width(128);
  o.name_suffix = "_w128";
  ASSERT_EQ(convert_one_image(dir / "a.png", o), "");
  EXPECT_EQ(decode_raster_image(dir / "a_w128.png")->picture.width, 64u);
  // The width of 128 set above still applies, so this flag alone turns the 64 of the last run into
  // 128.
  o.enlarge = true;
  o.name_suffix = "_big";
  ASSERT_EQ(convert_one_image(dir / "a.png", o), "");
  EXPECT_EQ(decode_raster_image(dir / "a_big.png")->picture.width, 128u);
}


// A suffix is typed into the dialog as part of a name: one that would climb
// out of the folder or into another is refused for every image, and nothing
// is written or made anywhere.
TEST(NameSuffixes, ThatHoldASeparatorAreRefusedAndWriteNothing) {
  struct Case {
    const char* suffix;
    bool written;
  };
  // Only the separator matters: dots and spaces are ordinary characters within a name, so ".."
  // yields "a...png" in the same folder.
  for (const Case& c : {Case{"/../../x", false}, Case{"/x", false}, Case{"_a/b", false}, Case{"/", false},
                        Case{"_web", true}, Case{" .. ", true}, Case{".", true}, Case{"..", true}}) {
    SCOPED_TRACE(c.suffix);
    qmtest::TempDir dir;
    // The source lies one level down so that a climb stays within the counted tree: read as a
    // path, in/a/../../x.png would be x.png directly under dir.
    fs::create_directories(dir / "in");
    write_png_source(dir / "in/a.png", halves_picture(true));
    ConvertOptions o = options_for(ConvertFormat::Png);
    o.name_suffix = c.suffix;
    const std::string error = convert_one_image(dir / "in/a.png", o);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    if (c.written) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(fs::exists(dir / "in" / (std::string("a") + c.suffix + ".png")));
      EXPECT_EQ(files, 2u);
    } else {
      EXPECT_NE(error.find("Invalid argument (os error 22)"), std::string::npos) << error;
      EXPECT_EQ(files, 1u);
      // The two entries are the folder "in" and the source. Unlike the count of files, this also
      // notices a directory made on the way.
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path()), fs::recursive_directory_iterator()), 2);
    }
  }
}

}  // namespace
}  // namespace quillmoor
