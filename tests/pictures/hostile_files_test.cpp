// Crafted and damaged files: each gives an error, fast, and no decoder
// reserves more than the file could hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app_language.h"
#include "damaged_exr.h"
#include "picture_fixtures.h"
#include "pictures/image_decode.h"
#include "pictures/image_thumbnail.h"
#include "pictures/raster_decoders.h"
#include "pictures/system_codecs.h"
#include "temp_dir.h"
#include "text/lang.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_ALLOCATION_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::atomic<size_t> g_largest{0};

#ifdef QM_ALLOCATION_HOOKS
void on_malloc(const volatile void*, size_t size) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void on_free(const volatile void*) {}
#endif

// The largest single allocation made while `fn` runs; 0 without the hooks.
template <class F>
size_t largest_allocation(F&& fn) {
#ifdef QM_ALLOCATION_HOOKS
  static bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)installed;
#endif
  g_largest = 0;
  fn();
  return g_largest.load();
}

constexpr size_t kSmall = 8u << 20;

void le16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes& b, uint32_t v) { le16(b, uint16_t(v)), le16(b, uint16_t(v >> 16)); }
void be32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

Bytes tga_18_bytes() {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  le16(b, 10000), le16(b, 10000);
  b.insert(b.end(), {24, 0x20});
  return b;
}

Bytes bmp_54_bytes() {
  Bytes b = {'B', 'M'};
  le32(b, 54), le32(b, 0), le32(b, 54);
  le32(b, 40), le32(b, 10000), le32(b, 10000);
  le16(b, 1), le16(b, 24);
  for (int i = 0; i < 6; ++i) le32(b, 0);
  return b;
}

Bytes gif_43_bytes() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, 10000), le16(b, 10000);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour table
  b.push_back(',');
  le16(b, 0), le16(b, 0), le16(b, 10000), le16(b, 10000);
  b.push_back(0);
  b.insert(b.end(), {2, 2, 0x44, 0x01, 0, ';'});
  while (b.size() < 43) b.insert(b.end() - 1, 0);
  return b;
}

// A 128 KiB GIF of 20000 x 20000: bytes enough for the bytes-per-pixel check,
// so only the pixel limit stands between it and a 1.6 GB canvas.
Bytes gif_over_the_pixel_limit() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, 20000), le16(b, 20000);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  b.push_back(',');
  le16(b, 0), le16(b, 0), le16(b, 20000), le16(b, 20000);
  b.insert(b.end(), {0, 2});
  while (b.size() < (128 << 10) - 300) {
    b.push_back(255);
    b.insert(b.end(), 255, 0);
  }
  b.insert(b.end(), {0, ';'});
  return b;
}

// A screen of 10000 x 10000 around frames of one pixel.
Bytes gif_big_screen() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, 10000), le16(b, 10000);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  for (int i = 0; i < 3; ++i) {
    b.push_back(',');
    le16(b, 0), le16(b, 0), le16(b, 1), le16(b, 1);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0});
  }
  b.push_back(';');
  return b;
}

Bytes qoi_big() {
  Bytes b = {'q', 'o', 'i', 'f'};
  be32(b, 10000), be32(b, 10000);
  b.insert(b.end(), {4, 0});
  b.insert(b.end(), {0xFD, 0xFD, 0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

Bytes farbfeld_big() {
  Bytes b = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  be32(b, 10000), be32(b, 10000);
  return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The PNG fixture with its first IDAT declaring 2 GiB.
Bytes png_idat_2gib(const Bytes& png) {
  Bytes b = png;
  for (size_t at = 8; at + 8 <= b.size();) {
    const uint32_t len = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) {
      b[at] = 0x7F, b[at + 1] = 0xFF, b[at + 2] = 0xFF, b[at + 3] = 0xF0;
      break;
    }
    at += 12 + len;
  }
  return b;
}

Bytes ico_around(const Bytes& payload) {
  Bytes b;
  le16(b, 0), le16(b, 1), le16(b, 1);
  b.insert(b.end(), {0, 0, 0, 0});
  le16(b, 1), le16(b, 32);
  le32(b, uint32_t(payload.size())), le32(b, 22);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The JPEG fixture with its frame header saying 10000 x 10000 and its data cut.
// The JPEG with its frame header declaring width x height, cut 400 bytes
// after that header, then `padding` zero bytes of scan data.
Bytes jpeg_big(const Bytes& jpeg, uint16_t width = 10000, uint16_t height = 10000, size_t padding = 0) {
  Bytes b = jpeg;
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = uint8_t(height >> 8), b[i + 6] = uint8_t(height);
      b[i + 7] = uint8_t(width >> 8), b[i + 8] = uint8_t(width);
      b.resize(std::min(b.size(), i + 400));
      break;
    }
  b.resize(b.size() + padding, 0);
  return b;
}

class HostileFiles : public ::testing::Test {
 protected:
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  fs::path put(const std::string& name, const Bytes& bytes) {
    fs::path p = dir / name;
    qmtest::write_bytes(p, bytes);
    return p;
  }
  // Decodes through the viewer's and the thumbnails' entry points.
  void expect_refused(const std::string& name, const Bytes& bytes, std::string_view expected = {}) {
    const fs::path p = put(name, bytes);
    std::string error;
    const size_t largest = largest_allocation([&] {
      auto d = decode_image_file(p, 4096);
      ASSERT_FALSE(d) << name << " decoded to " << d->width << "x" << d->height;
      error = d.error();
      auto fmt = raster_format_for_extension(name.substr(name.rfind('.') + 1));
      if (fmt) {
        EXPECT_FALSE(decode_raster_as(p, *fmt)) << name;
      }
    });
    EXPECT_LT(largest, kSmall) << name << " reserved " << largest << " bytes";
    if (!expected.empty()) {
      EXPECT_EQ(error, expected) << name;
    }
    EXPECT_FALSE(error.empty()) << name;
  }
};

const std::string kTruncated = "The image data ends before the picture is complete (truncated or damaged file).";

TEST_F(HostileFiles, HeadersWithoutPixelDataStopAtOnce) {
  expect_refused("big.tga", tga_18_bytes(), kTruncated);
  expect_refused("big.bmp", bmp_54_bytes(), kTruncated);
  expect_refused("big.gif", gif_43_bytes(), kTruncated);
  expect_refused("big-screen.gif", gif_big_screen(), kTruncated);
  expect_refused("big.qoi", qoi_big(), kTruncated);
  expect_refused("big.ff", farbfeld_big(), kTruncated);
  expect_refused("big.ppm", text("P6 10000 10000 255\n\x01\x02\x03"), kTruncated);
  expect_refused("big.pbm", text("P1 10000 10000 0 1 0"), kTruncated);
  expect_refused("big.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10000 +X 10000\n\x02\x02"), kTruncated);
  Bytes dds = text("DDS ");
  le32(dds, 124), le32(dds, 0x1007), le32(dds, 10000), le32(dds, 10000);
  dds.resize(4 + 72, 0);
  le32(dds, 32), le32(dds, 4);
  dds.insert(dds.end(), {'D', 'X', 'T', '1'});
  dds.resize(128, 0);
  expect_refused("big.dds", dds, kTruncated);
}

TEST_F(HostileFiles, TooManyPixelsAreRefusedBeforeDecoding) {
  Bytes tga = tga_18_bytes();
  tga[12] = 0xFF, tga[13] = 0xFF, tga[14] = 0xFF, tga[15] = 0xFF;
  expect_refused("huge.tga", tga, "The picture is too large (65535x65535).");
  expect_refused("huge.pam", text("P7\nWIDTH 200000\nHEIGHT 200000\nDEPTH 3\nMAXVAL 255\nENDHDR\n"),
                 "The picture is too large (200000x200000).");
  expect_refused("huge.gif", gif_over_the_pixel_limit(), "The picture is too large (20000x20000).");
}

// A file that holds no size, or a side of 0, is not a picture too large.
TEST_F(HostileFiles, NoSizeAtAllIsNotCalledTooLarge) {
  Bytes cut = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  expect_refused("signature-only.png", cut, "The file is not a valid PNG image.");
  Bytes broken = cut;
  for (char c : std::string("broken")) broken.push_back(uint8_t(c));
  expect_refused("broken.png", broken, "The file is not a valid PNG image.");
  Bytes tga = tga_18_bytes();
  tga[12] = 0, tga[13] = 0;
  expect_refused("zero-wide.tga", tga, "The picture has no pixels (0x10000).");
  expect_refused("zero.pam", text("P7\nWIDTH 0\nHEIGHT 7\nDEPTH 3\nMAXVAL 255\nENDHDR\n"),
                 "The picture has no pixels (0x7).");
}

// A file that cannot be read gives the system's text with its code, the
// same on every route (raster, vector, camera RAW) and for the scaled decode.
TEST_F(HostileFiles, AFileThatCannotBeReadGivesTheSystemTextAndCode) {
  fs::create_directory(dir / "folder.png");
  const std::pair<std::string, std::string> table[] = {
      {"missing.png", "No such file or directory (os error 2)"},
      {"missing.jpg", "No such file or directory (os error 2)"},
      {"missing", "No such file or directory (os error 2)"},
      {"missing.svg", "No such file or directory (os error 2)"},
      {"missing.cr2", "No such file or directory (os error 2)"},
      {"folder.png", "Is a directory (os error 21)"},
  };
  for (const auto& [name, text] : table) {
    auto d = decode_image_file(dir / name, 4096);
    ASSERT_FALSE(d) << name;
    EXPECT_EQ(d.error(), text) << name;
    auto scaled = decode_scaled(dir / name, ResizeSpec::original(), false);
    ASSERT_FALSE(scaled) << name;
    EXPECT_EQ(scaled.error(), text) << name;
  }
}

TEST_F(HostileFiles, ADataChunkDeclaringTwoGibReservesNothingOfIt) {
  auto src = qmtest::fixture("a.png");
  if (!src) { GTEST_SKIP(); }
  const Bytes bad = png_idat_2gib(qmtest::read_bytes(*src));
  expect_refused("idat.png", bad);
  expect_refused("idat.ico", ico_around(bad));
}

TEST_F(HostileFiles, AJpegDeclaringTenThousandSquareStops) {
  auto src = qmtest::fixture("a.jpg");
  if (!src) { GTEST_SKIP(); }
  expect_refused("big.jpg", jpeg_big(qmtest::read_bytes(*src)), kTruncated);
  // One column over the pixel limit, with bytes enough for the file to pass
  // the bytes-per-pixel check: only the pixel limit refuses it.
  expect_refused("over.jpg", jpeg_big(qmtest::read_bytes(*src), 10001, 10000, 128 << 10),
                 "The picture is too large (10001x10000).");
}

TEST_F(HostileFiles, ExrWindowsTheFileCannotHoldAreRefused) {
  Bytes b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  auto attr = [&](std::string_view name, std::string_view type, const Bytes& value) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), type.begin(), type.end());
    b.push_back(0);
    le32(b, uint32_t(value.size()));
    b.insert(b.end(), value.begin(), value.end());
  };
  Bytes window;
  le32(window, 0), le32(window, 0), le32(window, 0), le32(window, 99'999'999);
  attr("dataWindow", "box2i", window);
  attr("compression", "compression", {0});
  b.push_back(0);
  expect_refused("tall.exr", b, kTruncated);
}

// A chunk shorter than its line: the library once read the line from past
// the file's end (and ended the program); now every way in says why.
TEST_F(HostileFiles, AnExrChunkShorterThanItsLineIsRefused) {
  expect_refused("damaged.exr", qmtest::damaged_exr(), kTruncated);
  expect_refused("narrow.exr", qmtest::damaged_exr(64), kTruncated);
  const fs::path p = put("page.exr", qmtest::damaged_exr());
  EXPECT_FALSE(render_thumbnail(p, "exr", 256));
  auto scaled = decode_scaled(p, ResizeSpec::original(), false);
  ASSERT_FALSE(scaled);
  EXPECT_EQ(scaled.error(), kTruncated);
}

// Every fixture cut short fails instead of showing a picture made up from nothing.
TEST_F(HostileFiles, TruncatedFixturesGiveErrors) {
  for (const char* file : {"a.png", "a.jpg", "a.gif", "a.bmp", "a.tga", "rle.tga", "a.tif", "lzw.tif", "a.webp",
                           "a.ppm", "ascii.ppm", "a.pam", "a.dds", "dxt1.dds", "a.hdr", "a.exr", "a.qoi", "a.pcx",
                           "a.ff", "a.heic", "a.avif", "a.jxl", "anim.gif", "anim50.png", "anim.webp"}) {
    auto src = qmtest::fixture(file);
    if (!src) continue;
    Bytes b = qmtest::read_bytes(*src);
    b.resize(b.size() * 6 / 10);
    const std::string name = std::string("cut-") + file;
    const fs::path p = put(name, b);
    auto d = decode_image_file(p, 4096);
    EXPECT_FALSE(d) << file << " cut to " << b.size() << " bytes decoded";
  }
}

TEST_F(HostileFiles, SystemCodecsRefuseGarbageAndCutFiles) {
  const Bytes garbage = text("ftypheic this is not really a HEIF file at all");
  EXPECT_FALSE(decode_heif(garbage));
  EXPECT_FALSE(decode_jxl(text("\xff\x0a garbage")));
  EXPECT_FALSE(decode_jxr(text("II\xbc\x01 garbage garbage garbage")));
  auto jxr = qmtest::fixture("a.jxr");
  if (!jxr) return;
  Bytes b = qmtest::read_bytes(*jxr);
  b.resize(b.size() / 3);
  EXPECT_FALSE(decode_jxr(b));
}


// Damaged coded data sends jxrlib's decoder to reads far outside its
// tables: the first four bytes below crashed the program before. Each gives
// an error or a picture, and the program goes on.
TEST_F(HostileFiles, DamagedJpegXrIsAnErrorNeverACrash) {
  qmtest::EnglishTexts english;
  auto jxr = qmtest::fixture("a.jxr");
  if (!jxr) GTEST_SKIP() << "no JPEG XR encoder (JxrEncApp from libjxr-tools)";
  const Bytes good = qmtest::read_bytes(*jxr);
  ASSERT_TRUE(decode_jxr(good));
  struct Damage {
    size_t at;
    uint8_t value;
  };
  std::vector<Damage> damages = {{1352, 0x00}, {1528, 0x00}, {1968, 0x00}, {1968, 0xFF}};
  for (size_t at = 8; at < good.size(); at += 37) damages.push_back({at, uint8_t(good[at] ^ 0x5A)});
  size_t refused = 0;
  for (const Damage d : damages) {
    if (d.at >= good.size()) continue;
    Bytes b = good;
    b[d.at] = d.value;
    auto r = decode_jxr(b);
    if (r) {
      EXPECT_EQ(r->data.size(), size_t(r->width) * r->height * 4) << "byte " << d.at;
    } else {
      ++refused;
      EXPECT_FALSE(r.error().empty());
    }
  }
  EXPECT_GE(refused, 4u);
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 1}) {
    auto r = decode_jxr(Bytes(good.begin(), good.begin() + long(cut)));
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << "cut at " << cut;
    }
  }
  EXPECT_EQ(decode_jxr(Bytes(good.begin(), good.begin() + 1352)).error(),
            "The image data ends before the picture is complete (truncated or damaged file).");
}

}  // namespace
}  // namespace quillmoor
