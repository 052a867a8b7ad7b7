// Thumbnails that come from elsewhere than a raster decode: camera RAW, the
// PDF engine's slot and the desktop's shared thumbnail cache.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "pictures/image_thumbnail.h"
#include "pictures/shared_thumbnails.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// A thumbnail written the way the standard says: PNG with the Thumb:: keys.
void write_cache_png(const fs::path& file, uint32_t w, uint32_t h, std::array<uint8_t, 4> colour,
                     const std::string& uri, const std::string& mtime) {
  // Safe to call repeatedly for one path: existing folders are accepted, and "wb" below truncates,
  // so a later call replaces the earlier picture. The stale test relies on that.
  fs::create_directories(file.parent_path());
  FILE* f = std::fopen(file.c_str(), "wb");
  // A fatal assertion leaves only this helper, not the test that called it.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // png_text wants non-const char pointers, so the keys live in named strings and the caller's
  // values are cast. libpng only reads them.
  std::string k1 = "Thumb::URI", k2 = "Thumb::MTime", k3 = "Software";
  std::string v3 = "test";
  png_text texts[3] = {};
  texts[0] = {PNG_TEXT_COMPRESSION_NONE, k1.data(), const_cast<char*>(uri.c_str()), uri.size(), 0, nullptr, nullptr};
  texts[1] = {PNG_TEXT_COMPRESSION_NONE, k2.data(), const_cast<char*>(mtime.c_str()), mtime.size(), 0, nullptr, nullptr};
  texts[2] = {PNG_TEXT_COMPRESSION_NONE, k3.data(), v3.data(), v3.size(), 0, nullptr, nullptr};
  // The texts have to be set before png_write_info, which puts them ahead of the pixel data where
  // a reader of the header finds them.
  png_set_text(png, info, texts, 3);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(w) * 4);
  // One row of w * 4 RGBA bytes is filled once and written h times, as the picture has a single
  // colour.
  for (uint32_t x = 0; x < w; ++x) std::copy(colour.begin(), colour.end(), row.begin() + x * 4);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Computes the digest directly with OpenSSL, so the tests' file names don't depend on the code
// they check. An MD5 has 16 bytes, which gives 32 lower-case digits.
std::string md5_hex(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  // Two hex digits and the terminating zero. The comma in the loop below keeps the append inside
  // its body.
  char b[3];
  for (unsigned int i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", d[i]), out += b;
  return out;
}

// Takes a snapshot of a tree as "path:size" entries, directories counting as 0, so that an added,
// removed or resized file makes two snapshots differ. The set makes the walk's order irrelevant,
// and a folder that can't be opened gives an empty set.
std::set<std::string> files_under(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    names.insert(it->path().string() + ":" + std::to_string(it->is_regular_file() ? it->file_size() : 0));
  return names;
}

// Gives each test a fresh home with one file to ask about, its expected URI and the cache root.
// The tests plant PNGs under the root's "large" and "normal" folders, named by the URI's MD5, and
// then ask for a thumbnail of the file.
class SharedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    video = home.home() / "Vidéos" / "holiday clip.mp4";
    fs::create_directories(video.parent_path());
    // The content can't be decoded as a video, so a thumbnail the tests do get comes from the
    // planted cache file.
    qmtest::write_file(video, "not really a video");
    // A fixed modification time lets the tests write the matching Thumb::MTime as a plain string.
    utimbuf times{1700000000, 1700000000};
    ASSERT_EQ(::utime(video.c_str(), &times), 0);
    // Escaped by hand for comparison: é is the two UTF-8 bytes C3 A9, and the space becomes %20.
    // Only the last two parts are escaped here, so the isolated home's own path must need no
    // escaping.
    uri = "file://" + (home.home() / "Vid%C3%A9os" / "holiday%20clip.mp4").string();
    cache = home.root() / "cache" / "thumbnails";
  }
  qmtest::IsolatedHome home;
  fs::path video, cache;
  std::string uri;
};

TEST_F(SharedCache, UriIsEscapedAndNamedByItsMd5) {
  EXPECT_EQ(thumbnail_file_uri(video), uri);
  // The stem has no extension; the tests add ".png" themselves.
  EXPECT_EQ(thumbnail_cache_stem(uri), md5_hex(uri));
  // Characters that would end or confuse a URI path are escaped, # as %23 and % itself as %25,
  // while slashes stay separators. The next line lists punctuation that must pass unchanged,
  // because one different byte would change the MD5 and miss the file.
  EXPECT_EQ(thumbnail_file_uri("/a/b#c?d;e[f]%g"), "file:///a/b%23c%3Fd%3Be%5Bf%5D%25g");
  EXPECT_EQ(thumbnail_file_uri("/x/!$&'()*+,-.:=@_~"), "file:///x/!$&'()*+,-.:=@_~");
}

TEST_F(SharedCache, MatchingThumbnailIsUsedShrunkToTheRequest) {
  ASSERT_EQ(std::getenv("XDG_CACHE_HOME"), (home.root() / "cache").string()) << "the isolated home sets it";
  // Asked for 128, the 256 x 144 picture is halved to 128 x 72.
  write_cache_png(cache / "large" / (md5_hex(uri) + ".png"), 256, 144, {10, 200, 30, 255}, uri, "1700000000");
  auto t = render_thumbnail(video, "mp4", 128);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 128u);
  EXPECT_EQ(t->height, 72u);
  // Pixels are RGBA, so index 1 is the first pixel's green.
  EXPECT_EQ(t->pixels[1], 200);
  auto full = render_thumbnail(video, "mp4", 420);  // never enlarged
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 256u);
}

// Both folders hold a valid thumbnail, told apart by colour. A request for 96 fits the 128 pixel
// one; 200 exceeds it and has to go to the large one.
TEST_F(SharedCache, NormalServesSmallRequestsFirst) {
  write_cache_png(cache / "large" / (md5_hex(uri) + ".png"), 256, 256, {255, 0, 0, 255}, uri, "1700000000");
  write_cache_png(cache / "normal" / (md5_hex(uri) + ".png"), 128, 128, {0, 0, 255, 255}, uri, "1700000000");
  auto small = shared_thumbnail_rgba(video, 96);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixels[2], 255);  // blue: normal
  auto big = shared_thumbnail_rgba(video, 200);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pixels[0], 255);  // red: large
}

// The same cache file is rewritten with one key wrong at a time, then with both right.
TEST_F(SharedCache, StaleOrForeignThumbnailsAreIgnored) {
  const fs::path file = cache / "normal" / (md5_hex(uri) + ".png");
  write_cache_png(file, 128, 128, {1, 2, 3, 255}, uri, "1699999999");  // the file changed since
  EXPECT_FALSE(render_thumbnail(video, "mp4", 128));
  // The file name still carries the right MD5 here, so only the URI stored inside can give the
  // mismatch away.
  write_cache_png(file, 128, 128, {1, 2, 3, 255}, "file:///elsewhere.mp4", "1700000000");
  EXPECT_FALSE(render_thumbnail(video, "mp4", 128));
  write_cache_png(file, 128, 128, {1, 2, 3, 255}, uri, "1700000000");
  // The accepted case shows that the refusals above came from the keys and not from the picture or
  // its place.
  EXPECT_TRUE(render_thumbnail(video, "mp4", 128));
  // touched after the thumbnail was made: stale again
  utimbuf later{1700000100, 1700000100};
  ASSERT_EQ(::utime(video.c_str(), &later), 0);
  EXPECT_FALSE(render_thumbnail(video, "mp4", 128));
  // The eight signature bytes are valid but no chunk follows them, so there is no picture to read.
  qmtest::write_file(file, "\x89PNG\r\n\x1a\ngarbage");
  EXPECT_FALSE(render_thumbnail(video, "mp4", 128));
}

TEST_F(SharedCache, NothingIsEverWrittenIntoTheCache) {
  fs::create_directories(cache / "normal");
  // Taken after the folder is made, so the test's own change isn't counted. It covers the whole
  // cache directory, not just the thumbnails.
  const auto before = files_under(home.root() / "cache");
  qmtest::write_file(home.home() / "doc.odt", "x");
  EXPECT_FALSE(render_thumbnail(video, "mp4", 128));
  EXPECT_FALSE(render_thumbnail(home.home() / "doc.odt", "odt", 128));
  // This file was never created; a missing source must leave the cache alone as well.
  EXPECT_FALSE(render_thumbnail(home.home() / "doc.pdf", "pdf", 128));
  EXPECT_EQ(files_under(home.root() / "cache"), before);
}

// --- the PDF slot --------------------------------------------------------------

struct GeometryCase {
  // Two boxes of four corner coordinates each, media then crop, followed by the rotation in
  // degrees.
  PdfPageBoxes boxes;
  uint32_t size;
  uint16_t want_w, want_h;
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
};
class PdfGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PdfGeometry, WidthIsTheSizeAndHeightFollowsThePage) {
  const GeometryCase& c = GetParam();
  PdfThumbnailGeometry g = pdf_thumbnail_geometry(c.boxes, c.size);
  EXPECT_EQ(g.width, c.want_w);
  EXPECT_EQ(g.height, c.want_h);
}

// A page whose crop box equals its media box, with its corner at the origin.
PdfPageBoxes page(float w, float h, int rotation = 0) { return {0, 0, w, h, 0, 0, w, h, rotation}; }

INSTANTIATE_TEST_SUITE_P(
    Pages, PdfGeometry,
    ::testing::Values(GeometryCase{page(612, 792), 420, 420, 544, "letter"},
                      GeometryCase{page(842, 595), 420, 420, 297, "a4_landscape"},
                      GeometryCase{page(842, 595, 90), 420, 420, 594, "a4_rotated"},
                      GeometryCase{page(842, 595, -270), 420, 420, 594, "a4_rotated_negative"},
                      GeometryCase{page(0, 0), 612, 612, 792, "empty_box_is_letter"},
                      GeometryCase{{0, 0, 600, 800, 100, 100, 400, 1000, 0}, 300, 300, 700, "crop_within_media"},
                      GeometryCase{{0, 0, 600, 800, -50, 0, 300, 300, 0}, 350, 350, 300, "crop_outside_kept"},
                      GeometryCase{page(10, 100000), 420, 420, 65535, "height_clamped"},
                      GeometryCase{page(612, 792), 0, 1, 1, "size_zero"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdfSlot, TheEngineFillsItAndBadPicturesAreRefused) {
  qmtest::IsolatedHome home;
  qmtest::write_file(home.home() / "a.pdf", "%PDF-1.4");
  uint32_t asked = 0;
  ThumbnailRenderers renderers;
  // Stands in for the engine: it notes the size it was asked for and returns a white picture two
  // rows high, with the byte count its dimensions require.
  renderers.pdf = [&](const fs::path&, uint32_t size) -> std::optional<ThumbnailPicture> {
    asked = size;
    return ThumbnailPicture{size, 2, std::vector<uint8_t>(size_t(size) * 2 * 4, 255)};
  };
  // The upper-case extension has to reach the same slot.
  auto t = render_thumbnail(home.home() / "a.pdf", "PDF", 64, renderers);
  ASSERT_TRUE(t);
  EXPECT_EQ(asked, 64u);
  EXPECT_EQ(t->width, 64u);
  renderers.pdf = [](const fs::path&, uint32_t) -> std::optional<ThumbnailPicture> {
    // 8 x 8 RGBA needs 256 bytes, so accepting this one would let later code read past the 10 it
    // has.
    return ThumbnailPicture{8, 8, std::vector<uint8_t>(10)};  // fewer bytes than it claims
  };
  EXPECT_FALSE(render_thumbnail(home.home() / "a.pdf", "pdf", 64, renderers));
}

// --- camera RAW ------------------------------------------------------------------

TEST(RawThumbnail, DevelopsWithinTheBoxOnABigStack) {
  auto src = qmtest::fixture("a.dng");
  if (!src) GTEST_SKIP();
  qmtest::TempDir dir;
  // The DNG sample is copied under another camera's extension, so the request goes by "nef" while
  // the content stays readable.
  fs::copy_file(*src, dir / "shot.nef");
  auto t = render_thumbnail(dir / "shot.nef", "nef", 32);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 32u);
  EXPECT_EQ(t->height, 24u);
  ASSERT_EQ(t->pixels.size(), 32u * 24 * 4);
  EXPECT_EQ(t->pixels[3], 255);
  // Column 8 of row 6 is a quarter of the way into the 32 x 24 picture both ways, the middle of
  // the top left quadrant. Only a lower bound is checked, since developing doesn't keep exact
  // values.
  EXPECT_GT(t->pixels[(6 * 32 + 8) * 4], 150);  // the red quadrant stays red
  // A size of 0 is raised to 1 rather than refused, and the extension's case doesn't matter.
  auto one = render_thumbnail(dir / "shot.nef", "NEF", 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  qmtest::write_file(dir / "broken.cr2", "not raw");
  EXPECT_FALSE(render_thumbnail(dir / "broken.cr2", "cr2", 32));
}

}  // namespace
}  // namespace quillmoor
