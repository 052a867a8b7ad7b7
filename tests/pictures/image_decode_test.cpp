/*
 * Decodes small fixture pictures in many formats and compares the result with a known picture of
 * four coloured quadrants, 64 x 48 pixels. Most tests take a path from fixture(), run
 * decode_image_file() or decode_scaled() on it, then read single pixels with pixel() and judge
 * them with near() against kQuadrants. A fixture that could not be made skips its test instead of
 * failing it. The frame limits and delay rules are tested without files, through a scripted
 * FrameSource fed to decode_all_frames(). Further tests cover orientation, the choice of decoder
 * by content or extension, SVG rendering and error texts, target size arithmetic, and the late
 * loading of codec libraries.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app_language.h"
#include "entries/entry_icons.h"
#include "picture_fixtures.h"
#include "pictures/image_decode.h"
#include "pictures/image_limits.h"
#include "pictures/orientation.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using qmtest::fixture;
using qmtest::kQuadrants;
using qmtest::Rgba;

// Reads one RGBA pixel from tightly packed rows of four bytes a pixel. Widening y first keeps the
// offset from wrapping in 32 bits. There is no bounds check, so callers must know that x and y lie
// inside the frame, as expect_quadrants() does by asserting the size first.
Rgba pixel(const ImageFrame& f, uint32_t x, uint32_t y) {
  Rgba p;
  std::memcpy(p.data(), &f.pixels[(size_t(y) * f.width + x) * 4], 4);
  return p;
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance) {
  for (int c = 0; c < 4; ++c)
    if (std::abs(int(got[c]) - int(want[c])) > tolerance)
      return ::testing::AssertionFailure() << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ","
                                           << int(got[3]) << " want " << int(want[0]) << "," << int(want[1]) << ","
                                           << int(want[2]) << "," << int(want[3]);
  return ::testing::AssertionSuccess();
}

// The four quadrant centres of a 64 x 48 frame.
void expect_quadrants(const ImageFrame& f, int tolerance) {
  // The size checks are fatal because the reads below index straight into the buffer, which must
  // hold 64 * 48 * 4 = 12288 bytes. A fatal failure leaves only this helper: the calling test
  // carries on after it.
  ASSERT_EQ(f.width, 64u);
  ASSERT_EQ(f.height, 48u);
  ASSERT_EQ(f.pixels.size(), 64u * 48 * 4);
  // A quadrant is 32 x 24, so its centre lies 16 across and 12 down from its corner. The points
  // run top left, top right, bottom left, bottom right, the order of kQuadrants. Sampling at the
  // centres stays clear of the edges, where lossy codecs blur one colour into the next.
  const uint32_t xs[] = {16, 48, 16, 48}, ys[] = {12, 12, 36, 36};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(pixel(f, xs[i], ys[i]), kQuadrants[size_t(i)], tolerance)) << "quadrant " << i;
}

// One row of the format table: the fixture's file name, the two labels the decoder must report,
// and the largest difference allowed in a channel. Lossless formats use 0, so there a single step
// off is a failure.
struct FormatCase {
  const char* file;
  const char* format;
  const char* detail;
  int tolerance;  // lossy codecs
};

class DecodeEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeEveryFormat, DecodesToTheKnownPicture) {
  // Set up before decoding because the texts the decoder reports follow the interface language,
  // and the tests compare them word for word.
  qmtest::EnglishTexts english;
  const FormatCase& c = GetParam();
  auto path = fixture(c.file);
  if (!path) { GTEST_SKIP() << "no encoder for " << c.file; }
  // The limit of 4096 is far above the picture's sides. A raster picture is not enlarged to reach
  // it, so the frame must come out at the stored 64 x 48.
  auto d = decode_image_file(*path, 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->format, c.format);
  EXPECT_EQ(d->detail, c.detail);
  EXPECT_EQ(d->width, 64u);
  EXPECT_EQ(d->height, 48u);
  ASSERT_EQ(d->frames.size(), 1u);
  // A still picture is one frame with a zero delay. The frame count is asserted first so that
  // indexing frame 0 is valid.
  EXPECT_EQ(d->frames[0].delay, FrameDelay{});
  expect_quadrants(d->frames[0], c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeEveryFormat,
    ::testing::Values(FormatCase{"a.png", "PNG", "RGB 8 bits", 0}, FormatCase{"deep.png", "PNG", "RGB 16 bits", 0},
                      FormatCase{"a.jpg", "JPEG", "RGB 8 bits", 40}, FormatCase{"a.gif", "GIF", "RGBA 8 bits", 0},
                      FormatCase{"a.bmp", "BMP", "RGB 8 bits", 0}, FormatCase{"a.tga", "TGA", "RGB 8 bits", 0},
                      FormatCase{"rle.tga", "TGA", "RGB 8 bits", 0}, FormatCase{"a.tif", "TIFF", "RGB 8 bits", 0},
                      FormatCase{"lzw.tif", "TIFF", "RGB 8 bits", 0}, FormatCase{"a.webp", "WebP", "RGB 8 bits", 0},
                      FormatCase{"a.ppm", "PNM", "RGB 8 bits", 0}, FormatCase{"ascii.ppm", "PNM", "RGB 8 bits", 0},
                      FormatCase{"a.pam", "PNM", "RGB 8 bits", 0}, FormatCase{"a.dds", "DDS", "RGBA 8 bits", 0},
                      FormatCase{"dxt1.dds", "DDS", "RGBA 8 bits", 8}, FormatCase{"a.hdr", "HDR", "RGB 32 bits flottant", 2},
                      FormatCase{"a.exr", "OPENEXR", "RGB 32 bits flottant", 2}, FormatCase{"a.qoi", "QOI", "RGB 8 bits", 0},
                      FormatCase{"a.pcx", "PCX", "RGB 8 bits", 0}, FormatCase{"a.ico", "ICO", "RGBA 8 bits", 0},
                      FormatCase{"a.cur", "ICO", "RGBA 8 bits", 0}, FormatCase{"a.ff", "FARBFELD", "RGBA 16 bits", 0},
                      FormatCase{"a.heic", "HEIC", "", 40}, FormatCase{"a.avif", "AVIF", "", 40},
                      FormatCase{"a.jxl", "JXL", "", 0}, FormatCase{"a.jxr", "JXR", "", 8}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "a.png"
      // becomes "a_png". The names must also stay distinct after the replacement, or the suite
      // cannot be registered.
      std::string n = info.param.file;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// PGM and PBM carry grey: the quadrants keep their brightness order.
TEST(GreyFormats, KeepTheirLayoutAndBrightness) {
  qmtest::EnglishTexts english;
  // A missing fixture here ends the whole test, not just this turn of the loop: without a.pgm,
  // a.pbm is not tried either.
  for (const char* file : {"a.pgm", "a.pbm"}) {
    auto path = fixture(file);
    if (!path) { GTEST_SKIP() << "no encoder"; }
    auto d = decode_image_file(*path, 4096);
    ASSERT_TRUE(d) << file << ": " << d.error();
    EXPECT_EQ(d->detail, "Niveaux de gris 8 bits") << file;
    // The bottom right quadrant is white, which grey and pure black and white can both hold
    // exactly, so no tolerance is needed. Grey samples must arrive spread over the three colour
    // channels with full alpha.
    EXPECT_EQ(pixel(d->frames[0], 48, 36), (Rgba{255, 255, 255, 255})) << file;
    EXPECT_LT(pixel(d->frames[0], 16, 36)[0], 128) << file;  // blue is dark
  }
}

// Every extension of the tables reaches its decoder: a fixture copied under
// each name decodes, with the label its route gives.
TEST(ExtensionTables, EveryExtensionDecodes) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  // Gives the fixture that stands for an extension. It is read with at(), so an extension added to
  // the image, WIC or vector table without an entry here throws and fails the test. Raw extensions
  // need none, since they all use a.dng.
  const std::map<std::string, std::string> source = {
      {"png", "a.png"}, {"apng", "anim50.png"}, {"jpg", "a.jpg"}, {"jpeg", "a.jpg"}, {"jpe", "a.jpg"},
      {"jfif", "a.jpg"}, {"gif", "a.gif"}, {"bmp", "a.bmp"}, {"dib", "a.bmp"}, {"ico", "a.ico"}, {"cur", "a.cur"},
      {"tga", "a.tga"}, {"tif", "a.tif"}, {"tiff", "a.tif"}, {"webp", "a.webp"}, {"pnm", "a.ppm"}, {"pbm", "a.pbm"},
      {"pgm", "a.pgm"}, {"ppm", "a.ppm"}, {"pam", "a.pam"}, {"dds", "a.dds"}, {"hdr", "a.hdr"}, {"exr", "a.exr"},
      {"qoi", "a.qoi"}, {"ff", "a.ff"}, {"hif", "a.heic"}, {"heic", "a.heic"}, {"heif", "a.heic"},
      {"avif", "a.avif"}, {"jxl", "a.jxl"}, {"jxr", "a.jxr"}, {"wdp", "a.jxr"}, {"hdp", "a.jxr"},
      {"svg", "a.svg"}, {"svgz", "a.svgz"}};
  size_t checked = 0;
  // Copies the fixture to "x.<ext>", decodes it and compares the label. An empty label skips the
  // comparison, and a missing fixture returns without counting. The ASSERT leaves only the lambda,
  // so one bad extension is reported, stays uncounted, and the others are still tried.
  auto check = [&](std::string_view ext, const std::string& from, const std::string& label) {
    auto src = fixture(from);
    if (!src) return;
    const fs::path p = dir / ("x." + std::string(ext));
    // The target name depends only on the extension, so overwriting keeps a name met twice from
    // making the copy throw.
    fs::copy_file(*src, p, fs::copy_options::overwrite_existing);
    auto d = decode_image_file(p, 256);
    ASSERT_TRUE(d) << ext << ": " << d.error();
    if (!label.empty()) {
      EXPECT_EQ(d->format, label) << ext;
    }
    ++checked;
  };
  // No label is checked for these: several extensions share one decoder, as jpg, jpe and jfif do,
  // so the label cannot be derived from the extension.
  for (std::string_view ext : IMAGE_EXTENSIONS) check(ext, source.at(std::string(ext)), "");
  // On this route the label is the extension in capitals, so the same a.heic must report "HEIC",
  // "HEIF" or "HIF" depending on the name it was copied to.
  for (std::string_view ext : WIC_EXTENSIONS) {
    std::string upper(ext);
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    check(ext, source.at(std::string(ext)), upper);
  }
  for (std::string_view ext : VECTOR_EXTENSIONS) check(ext, source.at(std::string(ext)), "SVG");
  // LibRaw goes by content: the DNG develops under every camera's name.
  for (std::string_view ext : RAW_EXTENSIONS) {
    std::string upper(ext);
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    check(ext, "a.dng", "RAW (" + upper + ")");
  }
  // With every fixture present the count equals the number of entries in the four tables, so
  // adding or removing an extension means changing both 54s. A lower count is excused as missing
  // encoders on a developer's machine, but on CI it goes on to the comparison and fails.
  if (checked < 54 && !qmtest::on_ci()) { GTEST_SKIP() << "some encoders are missing"; }
  EXPECT_EQ(checked, 54u);
}

TEST(RawRoute, DevelopsTheDngAndLabelsItByExtension) {
  qmtest::EnglishTexts english;
  auto src = fixture("a.dng");
  if (!src) { GTEST_SKIP(); }
  qmtest::TempDir dir;
  // The name is in capitals and the content is a DNG: the file must still take the raw route, and
  // the label must come from the extension, not from what the file holds.
  fs::copy_file(*src, dir / "PHOTO.CR2");
  auto d = decode_image_file(dir / "PHOTO.CR2", 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->format, "RAW (CR2)");
  EXPECT_EQ(d->detail, "RGB 8 bits");
  ASSERT_EQ(d->frames.size(), 1u);
  EXPECT_EQ(d->width, 64u);
  EXPECT_EQ(d->height, 48u);
  const ImageFrame& f = d->frames[0];
  // Developed colours differ from the sensor's, but red stays red and white stays white.
  const Rgba red = pixel(f, 16, 12), white = pixel(f, 48, 36);
  // Wide bounds instead of a tolerance around kQuadrants, because white balance and colour
  // conversion move the values during development.
  EXPECT_GT(red[0], 150);
  EXPECT_LT(red[1], 100);
  EXPECT_GT(white[1], 200);
  EXPECT_EQ(red[3], 255);
}

TEST(RawRoute, DamagedFileGivesThePipelinesError) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  // The extension alone sends this text file down the raw route. Only the presence of a message is
  // checked, so its wording may change freely.
  qmtest::write_file(dir / "broken.nef", "not a raw file at all");
  auto d = decode_image_file(dir / "broken.nef", 4096);
  ASSERT_FALSE(d);
  EXPECT_FALSE(d.error().empty());
}

// --- Animations ----------------------------------------------------------------

struct AnimationCase {
  const char* file;
  const char* format;
  std::vector<uint64_t> delays_ms;
};

class Animations : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(Animations, GiveEveryFrameWithItsDelay) {
  qmtest::EnglishTexts english;
  const AnimationCase& c = GetParam();
  auto path = fixture(c.file);
  if (!path) { GTEST_SKIP(); }
  auto d = decode_image_file(*path, 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->format, c.format);
  EXPECT_EQ(d->detail, "animated");
  // Must stay fatal: the loop and the pixel checks below index the frames without looking at the
  // count again.
  ASSERT_EQ(d->frames.size(), c.delays_ms.size());
  for (size_t i = 0; i < c.delays_ms.size(); ++i) EXPECT_EQ(d->frames[i].delay.milliseconds(), c.delays_ms[i]) << i;
  expect_quadrants(d->frames[0], 2);
  // The second frame is the first mirrored left to right.
  EXPECT_TRUE(near(pixel(d->frames[1], 16, 12), kQuadrants[1], 2));
  // The third frame shows the bottom left colour at the top left, which tells it apart from both
  // frames before it. A decoder that repeated a frame or mixed up their order would fail here.
  EXPECT_TRUE(near(pixel(d->frames[2], 16, 12), kQuadrants[2], 2));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Animations,
    ::testing::Values(
        // 0 and 10 ms play as 100 ms, 20 ms stays.
        AnimationCase{"anim.gif", "GIF", {100, 100, 20}},
        AnimationCase{"anim50.png", "PNG", {20, 20, 20}},
        AnimationCase{"anim100.png", "PNG", {100, 100, 100}},
        AnimationCase{"anim.webp", "WebP", {40, 40, 40}}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A FrameSource that plays a script: `count` blank square frames of one delay, then the end. It
// lets the limits of decode_all_frames() be tested without building huge files. If `fail_at` is
// given, the call after that many frames returns an error, and its default of SIZE_MAX means no
// failure.
class ScriptedFrames final : public FrameSource {
 public:
  ScriptedFrames(size_t count, uint32_t side, uint32_t num, uint32_t den, size_t fail_at = SIZE_MAX)
      : count_(count), side_(side), num_(num), den_(den), fail_at_(fail_at) {}
  std::expected<std::optional<CodecFrame>, std::string> next() override {
    // Tested before the end of the script, so a failure placed at `count` comes instead of the
    // end. Neither branch advances served_, so calling again gives the same answer.
    if (served_ == fail_at_) return std::unexpected(std::string("broken frame"));
    // An expected that holds an empty optional means the end of the animation, as distinct from an
    // error.
    if (served_ == count_) return std::optional<CodecFrame>();
    ++served_;
    return std::optional<CodecFrame>(
        CodecFrame{Picture{side_, side_, PixelLayout::Rgba8, std::vector<uint8_t>(size_t(side_) * side_ * 4)}, num_, den_, std::nullopt});
  }
  // Public so that a test can see how many frames were really asked for, not just how many were
  // returned.
  size_t served_ = 0;

 private:
  size_t count_;
  uint32_t side_, num_, den_;
  size_t fail_at_;
};

TEST(DecodeAllFrames, DelayRule) {
  struct Case {
    uint32_t num, den;
    uint64_t ms;
  };
  // The delay is num/den milliseconds, and anything under 20 ms plays as 100 ms: 19/1 gives 100
  // while 20/1 stays 20. 1/10 is a tenth of a millisecond, so it gives 100 too, and 300/3 is a
  // true 100. A zero denominator must also end at 100 instead of dividing by zero.
  for (Case c : {Case{0, 1, 100}, Case{10, 1, 100}, Case{19, 1, 100}, Case{20, 1, 20}, Case{500, 0, 100},
                 Case{1, 10, 100}, Case{1500, 1, 1500}, Case{300, 3, 100}}) {
    ScriptedFrames source(2, 1, c.num, c.den);
    auto frames = decode_all_frames(source);
    ASSERT_TRUE(frames);
    EXPECT_EQ((*frames)[0].delay.milliseconds(), c.ms) << c.num << "/" << c.den;
  }
  ScriptedFrames source(1, 1, 1500, 1);
  // FrameDelay holds whole seconds and the remaining nanoseconds: 1500 ms is 1 s and 500,000,000
  // ns.
  EXPECT_EQ((*decode_all_frames(source))[0].delay, (FrameDelay{1, 500'000'000}));
}

TEST(DecodeAllFrames, StopsAfterTheFrameThatPassesTheMemoryLimit) {
  // 4096 x 4096 RGBA frames are 64 MiB each: the 13th passes 768 MiB.
  ScriptedFrames source(100, 4096, 50, 1);
  auto frames = decode_all_frames(source);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->size(), 13u);
  EXPECT_EQ(source.served_, 13u);  // later frames are never decoded
}

TEST(DecodeAllFrames, StopsAtTheFrameCountLimit) {
  // Frames of a single pixel take four bytes each, which leaves the frame count, not the memory,
  // to stop the decoding. The surplus of 50 shows that the source had more to give.
  ScriptedFrames source(kAnimationFrameLimit + 50, 1, 50, 1);
  auto frames = decode_all_frames(source);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->size(), kAnimationFrameLimit);
}

TEST(DecodeAllFrames, ABrokenFrameOrNoFrameIsAnError) {
  qmtest::EnglishTexts english;
  // Three good frames come first and the fourth call fails. The result is the source's own
  // message, unchanged, and the three frames already decoded are not returned.
  ScriptedFrames broken(5, 1, 50, 1, 3);
  auto r = decode_all_frames(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "broken frame");
  ScriptedFrames none(0, 1, 50, 1);
  auto e = decode_all_frames(none);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "No image in the file.");
}

TEST(StillGif, SingleFrameGifTakesTheStillRoute) {
  qmtest::EnglishTexts english;
  auto path = fixture("a.gif");
  if (!path) { GTEST_SKIP(); }
  // The detail tells the routes apart: an animated file reports "animated", while a GIF with one
  // frame reports its pixel layout like any other still picture.
  auto d = decode_image_file(*path, 4096);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->detail, "RGBA 8 bits");
  EXPECT_EQ(d->frames.size(), 1u);
}

// --- Orientation -----------------------------------------------------------------

// The JPEG fixture with an EXIF block recording `orientation` right after SOI.
std::vector<uint8_t> jpeg_with_orientation(const std::vector<uint8_t>& jpeg, uint16_t orientation) {
  // "Exif" and two zeros, then a big-endian TIFF header ("MM", 42, first directory at offset 8),
  // one directory entry, and a zero for no further directory. The entry is tag 0x0112, type 3 (a
  // 16-bit number), count 1. Its value sits in the first two bytes of a four-byte field, so two
  // zeros follow it.
  const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                     0x01, 0x12, 0, 3, 0, 0, 0, 1, uint8_t(orientation >> 8), uint8_t(orientation), 0, 0,
                                     0, 0, 0, 0};
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // The length of a JPEG segment counts its own two bytes but not the marker: the 32 bytes above
  // give 34, stored high byte first after the APP1 marker FF E1.
  const uint16_t len = uint16_t(exif.size() + 2);
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(Orientation, EveryExifValueTurnsTheJpeg) {
  qmtest::EnglishTexts english;
  auto src = fixture("a.jpg");
  if (!src) { GTEST_SKIP(); }
  const auto jpeg = qmtest::read_bytes(*src);
  qmtest::TempDir dir;
  // Where the red quadrant (top left of the stored picture) ends up, and the size.
  struct Case {
    uint16_t value;
    uint32_t w, h, rx, ry;
  };
  // Values 5 to 8 swap the sides. Value 6 is a quarter turn clockwise: the stored point (16, 12)
  // goes to x = 48 - 12 = 36 and y = 16. Value 9 lies outside the EXIF range of 1 to 8 and must
  // leave the picture as it is.
  for (Case c : {Case{1, 64, 48, 16, 12}, Case{2, 64, 48, 48, 12}, Case{3, 64, 48, 48, 36}, Case{4, 64, 48, 16, 36},
                 Case{5, 48, 64, 12, 16}, Case{6, 48, 64, 36, 16}, Case{7, 48, 64, 36, 48}, Case{8, 48, 64, 12, 48},
                 Case{9, 64, 48, 16, 12}}) {
    const fs::path p = dir / ("o" + std::to_string(c.value) + ".jpg");
    qmtest::write_bytes(p, jpeg_with_orientation(jpeg, c.value));
    auto d = decode_image_file(p, 4096);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, c.w) << c.value;
    EXPECT_EQ(d->height, c.h) << c.value;
    EXPECT_TRUE(near(pixel(d->frames[0], c.rx, c.ry), kQuadrants[0], 40)) << "orientation " << c.value;
  }
}

TEST(Orientation, TiffTagIsApplied) {
  qmtest::EnglishTexts english;
  auto src = fixture("a.tif");
  if (!src) { GTEST_SKIP(); }
  qmtest::TempDir dir;
  // Here convert only records the orientation tag and leaves the stored pixels alone, so the turn
  // must come from the decoder. RightTop is EXIF value 6, hence the same size and red position as
  // in that case above, but exact, since no lossy codec is involved.
  ASSERT_TRUE(qmtest::run_tool("/usr/bin/convert '" + src->string() + "' -orient RightTop '" + (dir / "r.tif").string() + "'"));
  auto d = decode_image_file(dir / "r.tif", 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->width, 48u);
  EXPECT_EQ(d->height, 64u);
  EXPECT_TRUE(near(pixel(d->frames[0], 36, 16), kQuadrants[0], 0));
}

TEST(Orientation, AppliesToEveryLayout) {
  // Two pixels of three 16-bit samples, six bytes each. A whole pixel has to move as one block:
  // the quarter turn puts the left pixel on top, still at byte 0, and the mirror puts it on the
  // right, at byte 6. The marked byte keeps its place within the pixel.
  Picture p{2, 1, PixelLayout::Rgb16, std::vector<uint8_t>(12)};
  p.data[0] = 1;  // first sample of the left pixel
  Picture turned = apply_exif_orientation(p, 6);
  EXPECT_EQ(turned.width, 1u);
  EXPECT_EQ(turned.height, 2u);
  EXPECT_EQ(turned.data[0], 1);
  Picture mirrored = apply_exif_orientation(p, 2);
  EXPECT_EQ(mirrored.data[6], 1);
}

// --- Content before extension, fallback -------------------------------------------------

TEST(RasterRoute, ContentWinsOverTheExtension) {
  qmtest::EnglishTexts english;
  auto src = fixture("a.png");
  if (!src) { GTEST_SKIP(); }
  qmtest::TempDir dir;
  // PNG bytes under a JPEG name: the label must name the format that was found, not the one the
  // extension promises.
  fs::copy_file(*src, dir / "photo.jpg");
  auto d = decode_image_file(dir / "photo.jpg", 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->format, "PNG");
}

TEST(RasterRoute, SystemCodecContentUnderARasterNameIsRetried) {
  qmtest::EnglishTexts english;
  auto src = fixture("a.heic");
  if (!src) { GTEST_SKIP(); }
  qmtest::TempDir dir;
  fs::copy_file(*src, dir / "photo.png");
  // HEIC content is not known to the raster decoders, so both files depend on the second attempt.
  // On that route the label comes from the name: "PNG" for photo.png, and an empty string where
  // there is no extension, even though the content is HEIC both times.
  fs::copy_file(*src, dir / "noext");
  auto d = decode_image_file(dir / "photo.png", 4096);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->format, "PNG");
  EXPECT_EQ(d->detail, "");
  auto e = decode_image_file(dir / "noext", 4096);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->format, "");
}

TEST(RasterRoute, UnknownContentReportsTheRasterError) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "notes.xyz", "just some text, not a picture");
  auto d = decode_image_file(dir / "notes.xyz", 4096);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "The image format is not recognised.");
  // The same text under an extension of the system codecs gives that route's error instead. Only a
  // part of the message is compared, which leaves room for other words around it.
  qmtest::write_file(dir / "fake.heic", "just some text, not a picture");
  auto w = decode_image_file(dir / "fake.heic", 4096);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().find("Format not supported"), std::string::npos) << w.error();
}

// --- SVG ------------------------------------------------------------------------

TEST(Vector, RendersAtMaxSideAndReportsItsOwnSize) {
  qmtest::EnglishTexts english;
  for (const char* file : {"a.svg", "a.svgz"}) {
    auto path = fixture(file);
    if (!path) { GTEST_SKIP(); }
    // Unlike a raster picture, a drawing is enlarged to the limit: 100 x 50 with a longest side of
    // 2000 is drawn 20 times larger, at 2000 x 1000. The reported width and height stay those the
    // document declares.
    auto d = decode_image_file(*path, 2000);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->format, "SVG");
    EXPECT_EQ(d->detail, "vector");
    EXPECT_EQ(d->width, 100u);
    EXPECT_EQ(d->height, 50u);
    const ImageFrame& f = d->frames[0];
    EXPECT_EQ(f.width, 2000u);
    EXPECT_EQ(f.height, 1000u);
    EXPECT_EQ(pixel(f, 500, 500), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(f, 1500, 500), (Rgba{0, 0, 255, 255}));
  }
}

TEST(Vector, FractionalSizeRoundsUpAndStraightensAlpha) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "f.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg' width='300.2' height='10'>"
                     "<rect width='300.2' height='10' fill='#ff8000' fill-opacity='0.5'/></svg>");
  auto d = decode_image_file(dir / "f.svg", 400);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->width, 301u);
  EXPECT_EQ(d->height, 10u);
  // Cairo-style renderers store colour multiplied by alpha: half-opaque #ff8000 is about (128, 64,
  // 0, 128). Divided by alpha again it is (255, 128, 0, 128), the values wanted here. The
  // tolerances absorb the rounding of both steps.
  const Rgba p = pixel(d->frames[0], 100, 5);
  EXPECT_NEAR(p[0], 255, 2);
  EXPECT_NEAR(p[1], 128, 2);
  EXPECT_NEAR(p[3], 128, 1);
}

// Hostile declared sizes: the drawing keeps the ratio of the sides and the
// size reported is the one drawn.
TEST(Vector, AbsurdDeclaredSizesKeepTheirRatio) {
  qmtest::TempDir dir;
  struct Case {
    const char* size;
    uint32_t w, h;
  };
  // The longest side becomes 400 and the other follows the ratio: 1e30 to 5e29 is 2 to 1 and gives
  // 400 x 200, while 300000 to 3000000 is 1 to 10 and gives 40 x 400. The first pair would not fit
  // in any integer, so the ratio has to be worked out in floating point.
  const Case cases[] = {{"width='1e30' height='5e29'", 400, 200}, {"width='1000000' height='1000000'", 400, 400},
                        {"width='300000' height='3000000'", 40, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // With preserveAspectRatio='none' the 200 x 100 view box is stretched over the whole drawing.
    // The border between red and blue thus stays at half the width whatever the ratio, and the
    // points at a quarter and three quarters fall inside one colour each.
    qmtest::write_file(dir / "h.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.size +
                                          " viewBox='0 0 200 100' preserveAspectRatio='none'>"
                                          "<rect width='100' height='100' fill='#ff0000'/>"
                                          "<rect x='100' width='100' height='100' fill='#0000ff'/></svg>");
    auto d = decode_image_file(dir / "h.svg", 400);
    ASSERT_TRUE(d) << d.error();
    const ImageFrame& f = d->frames[0];
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    EXPECT_EQ(d->width, c.w);
    EXPECT_EQ(d->height, c.h);
    EXPECT_EQ(pixel(f, c.w / 4, c.h / 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(f, c.w * 3 / 4, c.h / 2), (Rgba{0, 0, 255, 255}));
  }
}

TEST(Vector, HugeRenderSizesAreRefused) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "big.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='600000000' height='1'/>");
  // Asking for the original size leaves no limit to shrink to, so the declared size itself is
  // refused. 20000 x 20000 would take 1.6 billion bytes at four a pixel. The message gives the
  // size that was asked for.
  auto r = decode_scaled(dir / "big.svg", ResizeSpec::original(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid SVG render size (600000000x1).");
  qmtest::write_file(dir / "wide.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'/>");
  auto w = decode_scaled(dir / "wide.svg", ResizeSpec::original(), false);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "Invalid SVG render size (20000x20000).");
  qmtest::write_file(dir / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect");
  EXPECT_FALSE(decode_image_file(dir / "bad.svg", 100));
}

// A document the loader cannot read shows the loader's own English words,
// in both interface languages, never librsvg's.
TEST(Vector, UnreadableDocumentsShowTheLoaderTexts) {
  qmtest::TempDir dir;
  const std::string svg_open = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
  std::string good_gzip;
  {
    qmtest::write_file(dir / "plain.svg", svg_open + "<rect width='10' height='10'/></svg>");
    // Compressed by the gzip tool so that the cut case below starts from a valid stream. Half of
    // it keeps a correct header and then breaks off, which has to be reported as damaged gzip
    // data, not as bad XML.
    ASSERT_EQ(std::system(("gzip -c '" + (dir / "plain.svg").string() + "' > '" + (dir / "z.gz").string() + "'").c_str()), 0);
    std::ifstream in(dir / "z.gz", std::ios::binary);
    good_gzip.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A use that stands for 10^6 copies of an empty group: the references limit.
  std::string bomb = svg_open + "<defs><g id='a0'/>";
  for (int level = 1; level <= 6; ++level) {
    bomb += "<g id='a" + std::to_string(level) + "'>";
    for (int k = 0; k < 10; ++k) bomb += "<use href='#a" + std::to_string(level - 1) + "'/>";
    bomb += "</g>";
  }
  bomb += "</defs><use href='#a6'/></svg>";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // exact, or the start when it ends in "cause "
  };
  // A lone 0xE9 is an accented letter in Latin-1 but is not valid UTF-8 before "<". Declaring
  // ISO-8859-1 does not help: the loader wants UTF-8 whatever the document says. Where the
  // expected text ends in "cause ", the rest comes from the XML parser and is not fixed here.
  const Case cases[] = {
      {"latin1.svg",
       "<?xml version='1.0' encoding='ISO-8859-1'?>" + svg_open + "<title>caf\xE9</title></svg>",
       "provided data has not an UTF-8 encoding"},
      {"garbage.svgz", "\x1F\x8B\x08\x00 not a deflate stream at all", "provided data has a malformed GZip content"},
      {"cut.svgz", good_gzip.substr(0, good_gzip.size() / 2), "provided data has a malformed GZip content"},
      {"gzip_latin1.svg", "", "provided data has not an UTF-8 encoding"},
      {"zero.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>", "SVG has an invalid size"},
      {"bomb.svg", bomb, "the maximum number of SVG elements has been reached"},
      {"cut.svg", svg_open + "<rect", "SVG data parsing failed cause "},
      {"text.svg", "not xml at all", "SVG data parsing failed cause "},
  };
  for (uint8_t lang : {uint8_t(Lang::En), uint8_t(Lang::Fr)}) {
    qmtest::ScopedAppLanguage language(lang);
    for (const Case& c : cases) {
      std::string bytes = c.bytes;
      // The bytes of this case are made by gzip rather than listed in the table. It shows that the
      // encoding is checked after decompression, and that compressed data is recognised under a
      // plain .svg name.
      if (std::string_view(c.name) == "gzip_latin1.svg") {
        qmtest::write_file(dir / "l1.svg", svg_open + "<title>caf\xE9</title></svg>");
        ASSERT_EQ(std::system(("gzip -c '" + (dir / "l1.svg").string() + "' > '" + (dir / "gzip_latin1.svg").string() + "'").c_str()), 0);
      } else {
        qmtest::write_file(dir / c.name, bytes);
      }
      // Route 0 is decode_image_file() and route 1 is decode_scaled(): both must give the same
      // words for the same document.
      for (int route = 0; route < 2; ++route) {
        // The limit takes librsvg seconds to reach: once is enough.
        if (std::string_view(c.name) == "bomb.svg" && (route == 1 || lang == uint8_t(Lang::Fr))) continue;
        // Stays in place if the document decodes after all, so the comparison below fails and
        // shows "(decoded)" as the text it got.
        std::string error = "(decoded)";
        if (route == 0) {
          if (auto r = decode_image_file(dir / c.name, 100); !r) error = r.error();
        } else if (auto r = decode_scaled(dir / c.name, ResizeSpec::original(), false); !r) {
          error = r.error();
        }
        if (c.error.ends_with("cause ")) {
          EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
          // The prefix alone is not enough: a cause must follow it, and the two checks after this
          // one make sure that it comes without the wrapping librsvg puts around its errors.
          EXPECT_GT(error.size(), c.error.size()) << c.name << ": the XML parser's words follow";
          EXPECT_EQ(error.find("Error domain"), std::string::npos) << c.name << ": " << error;
          EXPECT_EQ(error.find("XML parse error"), std::string::npos) << c.name << ": " << error;
        } else {
          EXPECT_EQ(error, c.error) << c.name;
        }
      }
    }
  }
  qmtest::write_file(dir / "big.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='600000000' height='1'/>");
  // The refusal of a render size is the application's own message and does follow the interface
  // language, in contrast to the loader texts above, which are the same in both.
  qmtest::ScopedAppLanguage french(uint8_t(Lang::Fr));
  EXPECT_EQ(decode_scaled(dir / "big.svg", ResizeSpec::original(), false).error(),
            "Taille de rendu SVG invalide (600000000x1).");
}

// --- Sizes and scaling -----------------------------------------------------------------

struct FitCase {
  uint32_t w, h;
  ResizeSpec resize;
  bool enlarge;
  uint32_t ew, eh;
};

class FitTarget : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTarget, Arithmetic) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_target_size(c.w, c.h, c.resize, c.enlarge), std::make_pair(c.ew, c.eh));
}

// 4 x 2 at width 3 gives a height of 1.5, which rounds up to 2. Without enlarging, an exact size
// is ignored only if the source already fits inside it: 400 x 300 stays, but 1000 x 300 is too
// wide for 800 x 600 and takes both sides, its height growing. A zero source, zero percent or a
// NaN percentage ends at 1 x 1, so no side comes out as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FitTarget,
    ::testing::Values(FitCase{400, 300, ResizeSpec::fit_box(800, 600), false, 400, 300},
                      FitCase{400, 300, ResizeSpec::fit_box(800, 600), true, 800, 600},
                      FitCase{400, 300, ResizeSpec::exact(800, 600), false, 400, 300},
                      FitCase{400, 300, ResizeSpec::exact(800, 600), true, 800, 600},
                      FitCase{1000, 300, ResizeSpec::exact(800, 600), false, 800, 600},
                      FitCase{4, 2, ResizeSpec::width(3), false, 3, 2},
                      FitCase{4000, 3000, ResizeSpec::by_percent(0), false, 1, 1},
                      FitCase{4000, 3000, ResizeSpec::by_percent(50), false, 2000, 1500},
                      FitCase{4000, 3000, ResizeSpec::by_percent(std::nanf("")), true, 1, 1},
                      FitCase{4000, 3000, ResizeSpec::longest_side(0), false, 1, 1},
                      FitCase{100, 50, ResizeSpec::longest_side(2000), true, 2000, 1000},
                      FitCase{100, 50, ResizeSpec::height(10), false, 20, 10},
                      FitCase{0, 0, ResizeSpec::original(), false, 1, 1},
                      FitCase{10, 10, ResizeSpec::exact(0, 0), true, 1, 1},
                      // A zero side counts as 1: a 1-wide source already fits it.
                      FitCase{1, 5, ResizeSpec::exact(0, 10), false, 1, 5}));

TEST(DecodeScaled, KeepsTheFilesLayoutAndResamples) {
  qmtest::EnglishTexts english;
  auto path = fixture("deep.png");
  if (!path) { GTEST_SKIP(); }
  auto r = decode_scaled(*path, ResizeSpec::width(32), false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->layout, PixelLayout::Rgb16);
  EXPECT_EQ(r->width, 32u);
  EXPECT_EQ(r->height, 24u);
  uint16_t red[3];
  // Column 8 of row 6 is the centre of the red quadrant at half size; three 16-bit samples make
  // six bytes a pixel. Copying out the samples avoids reading the byte buffer through a uint16_t
  // pointer. Red must be the full 65535, which shows that the picture did not pass through 8 bits.
  std::memcpy(red, &r->data[(6 * 32 + 8) * 6], 6);
  EXPECT_EQ(red[0], 65535);
  EXPECT_EQ(red[1], 0);
  auto same = decode_scaled(*path, ResizeSpec::original(), false);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->width, 64u);
}

TEST(DecodeScaled, AnimationGivesItsFirstFrameAndSvgRendersAtTarget) {
  qmtest::EnglishTexts english;
  auto gif = fixture("anim.gif");
  auto svg = fixture("a.svg");
  if (!gif || !svg) { GTEST_SKIP(); }
  auto g = decode_scaled(*gif, ResizeSpec::original(), false);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->width, 64u);
  // The 100 x 50 drawing fitted into 40 x 40 is limited by its width, giving 40 x 20.
  auto s = decode_scaled(*svg, ResizeSpec::fit_box(40, 40), false);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->width, 40u);  // vector pictures always scale to the target
  EXPECT_EQ(s->height, 20u);
  EXPECT_EQ(s->layout, PixelLayout::Rgba8);
}

// The rare codecs' libraries are mapped on the first picture that needs them,
// not at start; the picture still decodes. Run in a fresh process (the
// threadsafe death-test style starts the test binary anew), so that no
// earlier test has loaded them already.
bool maps_library(std::string_view name) {
  // Lists the files mapped into this process, on Linux. The name is searched anywhere in a line,
  // so directories and version suffixes do not matter. If the list cannot be opened the answer is
  // false, which would make the "after" check of the test below fail rather than pass unnoticed.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(RareCodecs, LoadTheirLibrariesOnFirstUse) {
  auto heic = fixture("a.heic");
  auto exr = fixture("a.exr");
  auto dng = fixture("a.dng");
  if (!heic || !exr || !dng) { GTEST_SKIP() << "no HEIC, EXR or DNG fixture"; }
  // Has to be set before EXPECT_EXIT. The new process runs this test again from its start, so the
  // lines above must not decode anything, or the libraries would already be mapped when the first
  // check is made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // OpenEXR itself is linked into this test binary (its layout tests
        // write fixtures with it): the codec module stands for it here.
        const bool before =
            maps_library("quillmoor-codecs") || maps_library("libheif") || maps_library("libraw");
        const bool decoded = decode_image_file(*heic, 4096) && decode_image_file(*exr, 4096) &&
                             decode_image_file(*dng, 4096);
        const bool after = maps_library("quillmoor-codecs") && maps_library("libheif") &&
                           maps_library("libraw") && maps_library("OpenEXR");
        std::fprintf(stderr, "before %d decoded %d after %d\n", before, decoded, after);
        std::_Exit(!before && decoded && after ? 0 : 1);
      },
      testing::ExitedWithCode(0), "before 0 decoded 1 after 1");
}

}  // namespace
}  // namespace quillmoor
