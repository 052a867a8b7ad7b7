/*
 * Checks how a directory entry is presented: its icon name and glyph, whether its extension counts
 * as an image, a video or something with a thumbnail, and what a preview makes of the file. The
 * classification tests pass flags and extension strings alone, so they need no files. The Preview
 * tests mostly write small files into a temporary folder and look at which variant alternative
 * comes back: text, image or unavailable. The last one asks a PreviewCache instead and rewrites a
 * file between calls.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "entries/entry_icons.h"
#include "temp_files_test.h"
#include "wait.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// One row of the table. The flags outrank the extension: the row with is_dir and "zip" expects a
// folder, not an archive. The "PNG" row expects the generic document icon, so this lookup takes
// extensions in lower case.
struct KindCase {
  bool is_dir, is_parent;
  const char* ext;
  const char* icon;
  const char* glyph;
};

class EntryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EntryKind, IconAndGlyph) {
  const KindCase& c = GetParam();
  EXPECT_EQ(entry_icon_name(c.is_dir, c.is_parent, c.ext), c.icon);
  EntryGlyph g = entry_glyph(c.is_dir, c.is_parent, c.ext);
  EXPECT_EQ(g.text, c.glyph);
  // The tint is the same for every row, so kinds differ by glyph alone.
  EXPECT_EQ(g.tint, (GlyphTint{0x8A, 0x90, 0x9E, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EntryKind,
    ::testing::Values(KindCase{true, true, "", "corner-left-up", "\u2B06"},
                      KindCase{true, false, "zip", "folder", "\U0001F4C1"},
                      KindCase{false, false, "7z", "file-archive", "\U0001F4E6"},
                      KindCase{false, false, "msi", "file-cog", "\u2699"},
                      KindCase{false, false, "ps1", "terminal", "\u2699"},
                      KindCase{false, false, "webp", "image", "\U0001F5BC"},
                      KindCase{false, false, "flac", "music", "\U0001F3B5"},
                      KindCase{false, false, "webm", "film", "\U0001F3AC"},
                      KindCase{false, false, "pdf", "file-text", "\U0001F4D5"},
                      KindCase{false, false, "docx", "file-text", "\U0001F4D8"},
                      KindCase{false, false, "csv", "file-text", "\U0001F4D7"},
                      KindCase{false, false, "pptx", "file-text", "\U0001F4D9"},
                      KindCase{false, false, "dll", "file-lock", "\U0001F512"},
                      KindCase{false, false, "", "file-text", "\U0001F4C4"},
                      KindCase{false, false, "PNG", "file-text", "\U0001F4C4"}),
    qmtest::case_names([](const KindCase& c) { return std::string(c.ext) + " " + c.icon; }));

// Sizes are UTF-8 bytes, not characters: U+2B06 and U+2699 take 3 each, U+1F4C1 takes 4. An
// appended variation selector (U+FE0F) would add 3 more and fail here.
TEST(EntryIcons, GlyphByteLengths) {
  EXPECT_EQ(entry_glyph(true, true, "").text.size(), 3u);
  EXPECT_EQ(entry_glyph(false, false, "sh").text.size(), 3u);
  EXPECT_EQ(entry_glyph(true, false, "").text.size(), 4u);
}

TEST(EntryIcons, ThumbnailRenderer) {
  for (const char* yes : {"png", "jpeg", "tga", "pdf", "PDF", "Pdf", "CR2", "MKV", "DOCX", "ts", "m2ts"})
    EXPECT_TRUE(has_thumbnail_renderer(yes)) << yes;
  // The ordinary picture kinds compare exactly: callers pass the stored lower-case extension.
  for (const char* no : {"", "svg", "txt", "tsx", "zip", "pngx", "PNG", "Jpeg", "TIFF"})
    EXPECT_FALSE(has_thumbnail_renderer(no)) << no;
}

TEST(EntryIcons, ImageAndVideoLists) {
  EXPECT_TRUE(is_image_extension("SVGZ"));
  EXPECT_TRUE(is_image_extension("dcr"));
  EXPECT_FALSE(is_image_extension("mp4"));
  EXPECT_TRUE(is_video_extension("MP4"));
  EXPECT_FALSE(is_video_extension("tsx"));
  // An extension longer than any real one must get a plain false.
  EXPECT_FALSE(is_video_extension(std::string(16, 'a')));
}

class Preview : public qmtest::TempFilesTest {};

// Pins the limit from both sides: in 100 bytes, two control bytes still count as text and three do
// not.
TEST_F(Preview, ControlByteThreshold) {
  std::string two(100, 'a'), three(100, 'a');
  two[0] = two[1] = '\x01';
  three[0] = three[1] = three[2] = '\x02';
  EXPECT_TRUE(std::holds_alternative<PreviewText>(preview_content_for(file("two.txt", two))));
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("three.txt", three))));
}

TEST_F(Preview, FirstTwentyFourLinesWithoutCarriageReturns) {
  std::string text;
  // Thirty CRLF lines give more than the preview keeps, so both the cut and the removal of '\r'
  // show.
  for (int i = 0; i < 30; ++i) text += "line" + std::to_string(i) + "\r\n";
  auto got = preview_content_for(file("lines.txt", text));
  ASSERT_TRUE(std::holds_alternative<PreviewText>(got));
  const std::string& t = std::get<PreviewText>(got).text;
  EXPECT_EQ(t.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 23);
  EXPECT_TRUE(t.starts_with("line0\nline1\n"));
  EXPECT_TRUE(t.ends_with("line23"));
}

TEST_F(Preview, BlankEmptyUtf16AndFoldersAreUnavailable) {
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("blank.txt", std::string(4096, ' ') + "\n\n"))));
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("empty.txt", ""))));
  std::string utf16;
  // Puts a NUL after each of the 25 characters, which is ASCII text in UTF-16LE without a byte
  // order mark.
  for (char c : std::string("hello world, this is text")) utf16 += std::string{c, '\0'};
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("u16.txt", utf16))));
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(dir.path())));
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(dir / "missing.txt")));
}

TEST_F(Preview, ImageExtensionNeverOpensTheFile) {
  // The file does not exist, so the answer can come only from the extension, matched here in upper
  // case. A missing .txt gives PreviewUnavailable instead.
  EXPECT_TRUE(std::holds_alternative<PreviewImage>(preview_content_for(dir / "missing.JPG")));
}

TEST_F(Preview, OnlyTheFirstBlockIsRead) {
  // The newline is byte 4097, just past the block, so neither it nor TAIL may appear in the text.
  auto got = preview_content_for(file("big.txt", std::string(4096, 'a') + "\nTAIL"));
  ASSERT_TRUE(std::holds_alternative<PreviewText>(got));
  EXPECT_EQ(std::get<PreviewText>(got).text, std::string(4096, 'a'));
}

// A FIFO with no writer would block a plain open forever; a socket or a
// device must not be opened at all.
TEST_F(Preview, SpecialFilesNeverBlock) {
  fs::path fifo = dir / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path sock = dir / "s.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // snprintf cuts a path that is too long for sun_path, so the length is tested first and bind is
  // skipped for a shortened name. The socket check is then left out rather than failing the test.
  bool have_socket = sock.native().size() < sizeof addr.sun_path &&
                     ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Opening the write end of a FIFO releases a reader stuck in open, so the second callback gives
  // a blocked preview a way to finish.
  bool returned = qmtest::returns_within(
      [&] {
        EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(fifo)));
        EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for("/dev/zero")));
        if (have_socket) {
          EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(sock)));
        }
      },
      [&] { qmtest::open_fifo_writer(fifo); });
  EXPECT_TRUE(returned) << "the preview waited for a writer of the FIFO";
  ::close(fd);
}

TEST_F(Preview, CacheKeepsOnePathAndReplacesIt) {
  fs::path a = file("a.txt", "alpha"), b = file("b.txt", "beta");
  PreviewCache cache;
  EXPECT_EQ(std::get<PreviewText>(cache.content_for(a)).text, "alpha");
  qmtest::write_file(a, "changed");
  EXPECT_EQ(std::get<PreviewText>(cache.content_for(a)).text, "alpha");  // served from the cache
  EXPECT_EQ(std::get<PreviewText>(cache.content_for(b)).text, "beta");
  // Asking for b displaced a, so this call reads the disk again and sees the text written earlier.
  EXPECT_EQ(std::get<PreviewText>(cache.content_for(a)).text, "changed");
}

}  // namespace
}  // namespace quillmoor
