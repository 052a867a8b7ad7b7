// The quick preview record: text reading limits, strict UTF-8, and the
// choice of preview by extension on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "chrome/quick_preview_content.h"
#include "temp_files_test.h"
#include "global_state.h"
#include "wait.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// Counts every byte that is not a continuation byte (10xxxxxx), which is one per character in
// valid UTF-8: "a", e-acute and the euro sign take 1 + 2 + 3 bytes and count as 3.
size_t scalar_count(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class QuickPreviewText : public qmtest::TempFilesTest {
 protected:
  // Null when the record holds another alternative, so a refusal can be told from text. The result
  // points into c: a test that reads the text keeps the record in a variable first, while one that
  // only compares with nullptr can pass a temporary.
  static const std::string* text_of(const QuickPreviewContent& c) {
    const auto* t = std::get_if<quick_content::Text>(&c);
    return t ? &t->text : nullptr;
  }
};

TEST_F(QuickPreviewText, ThreeLettersGiveThemBack) {
  const std::string* t = nullptr;
  QuickPreviewContent c = read_text_preview(file("notes.txt", "abc"));
  t = text_of(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, "abc");
}

TEST_F(QuickPreviewText, SizeLimitIsTwoMebibytesInclusive) {
  // 2 * 1024 * 1024 = 2,097,152 bytes. Such a file still gives text although it is far above
  // 200,000 characters: too many characters only shorten the text, while a single byte over the
  // size limit refuses the file.
  std::string exact(2'097'152, 'a');
  EXPECT_NE(text_of(read_text_preview(file("exact.txt", exact))), nullptr);
  EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(read_text_preview(file("over.txt", exact + "a"))));
}

TEST_F(QuickPreviewText, CutsAtTwoHundredThousandCharactersNotBytes) {
  std::string text;
  // Each group takes 6 bytes, so the file has 600,000 bytes and stays well under the size limit;
  // only the character limit can act here.
  for (int i = 0; i < 100'000; ++i) text += "a\xC3\xA9\xE2\x82\xAC";  // a, e-acute, euro sign: 3 characters
  ASSERT_EQ(scalar_count(text), 300'000u);
  QuickPreviewContent c = read_text_preview(file("long.txt", text));
  const std::string* t = text_of(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(scalar_count(*t), 200'000u);
  // The division comes first and drops the remainder: 66,666 * 6 = 399,996, and 3 more bytes make
  // 399,999. The cut falls just before a euro sign, never inside a sequence.
  EXPECT_EQ(t->size(), 200'000u / 3 * 6 + 1 + 2);  // 66,666 whole groups, then "a" and "é"
  EXPECT_TRUE(text.starts_with(*t));
}

TEST_F(QuickPreviewText, ExactlyTheLimitIsKeptWhole) {
  std::string text(200'000, 'x');
  const std::string* t = nullptr;
  QuickPreviewContent c = read_text_preview(file("limit.txt", text));
  t = text_of(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, text);
}

struct BadBytes {
  const char* what;
  std::string bytes;
};

// One bad sequence refuses the whole file, wherever it stands: the reader neither puts in
// replacement characters nor falls back to another encoding such as Windows-1252.
TEST_F(QuickPreviewText, AnythingButStrictUtf8IsUnavailable) {
  const std::vector<BadBytes> cases = {
      {"Windows-1252 accents", "caf\xE9 cr\xE8me br\xFBl\xE9"},
      {"overlong slash", "a\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"UTF-16 surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"truncated at the end", "abc\xE2\x82"},
      {"lone continuation byte", "\x80"},
  };
  for (const BadBytes& c : cases)
    EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(read_text_preview(file("bad.txt", c.bytes))))
        << c.what;
  // The counterpart: a four-byte character and a genuine U+FFFD stored in the file are both valid,
  // so finding U+FFFD in the text must not be taken as a decoding error.
  EXPECT_NE(text_of(read_text_preview(file("good.txt", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"))), nullptr);
}

TEST_F(QuickPreviewText, MissingFoldersAndFifosAreUnavailableWithoutBlocking) {
  fs::path fifo = dir / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so the reads
  // run against a time limit. The second callback opens a writer, which is what frees a reader
  // stuck that way.
  bool returned = qmtest::returns_within(
      [&] {
        for (const fs::path& p : {dir / "missing.txt", dir.path(), fifo})
          EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(read_text_preview(p))) << p;
      },
      [&] { qmtest::open_fifo_writer(fifo); });
  EXPECT_TRUE(returned) << "the preview waited for a writer of the FIFO";
}

// On Linux "\REMOTE\host\notes.txt" is also a plain relative name: a file
// so named in the working folder must not stand in for the server's file.
TEST_F(QuickPreviewText, ServerPathsNeverReadALocalLookAlike) {
  fs::path remote = make_virtual_path({kRemoteRootName, "host", "notes.txt"});
  // The look-alike is a relative name, so it is found only from inside the folder that holds it.
  qmtest::ScopedCurrentDir cwd(dir.path());
  qmtest::write_file(dir / remote.native(), "local look-alike");
  // Proves the trap is set: the local file is reachable through the very path under test.
  // Otherwise the two refusals below would also pass for a file that is simply missing.
  ASSERT_TRUE(fs::exists(remote));
  EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(read_text_preview(remote)));
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(remote)));
}

// Which record F3 builds, by file name; none of the renderers exist yet, so
// every rendered kind is a thumbnail without texture.
enum class Want { Text, Image, NoThumbnail, Unavailable };
struct KindCase {
  // Serves as the file name, which decides the kind, and as the source of the test case's name.
  const char* name;
  // Handed on as a C string, so the content ends at its first zero byte.
  const char* bytes;  // nullptr: the file is not created
  bool remote;        // a server path: names no local file
  Want want;
};

class QuickPreviewKindTable : public ::testing::TestWithParam<KindCase> {
 protected:
  qmtest::TempDir dir;
};

TEST_P(QuickPreviewKindTable, BuildsTheRecord) {
  const KindCase& c = GetParam();
  // A remote row and a row without bytes both leave nothing local to read. Those that still expect
  // Image or NoThumbnail show that these kinds are chosen from the extension alone.
  fs::path path = c.remote ? make_virtual_path({kRemoteRootName, "ftp_host", c.name}) : dir / c.name;
  if (c.bytes) qmtest::write_file(path, c.bytes);
  int uploads = 0;
  // Returning nothing would also leave a picture without texture, so the result alone cannot show
  // whether an upload was tried. The counter can: it must still be 0 at the end.
  PreviewUploader upload = [&](const RgbaImage&, std::string) -> std::optional<PreviewTexture> {
    ++uploads;
    return std::nullopt;
  };
  QuickPreview got = build_quick_preview(path, upload);
  EXPECT_EQ(got.path, path);
  EXPECT_EQ(uploads, 0);
  switch (c.want) {
    // std::get throws on another alternative, which GoogleTest reports as a failure of this row.
    case Want::Text: EXPECT_EQ(std::get<quick_content::Text>(got.content).text, c.bytes); break;
    case Want::Image: EXPECT_TRUE(std::holds_alternative<quick_content::ImageFile>(got.content)); break;
    case Want::NoThumbnail: {
      const auto* t = std::get_if<quick_content::Picture>(&got.content);
      ASSERT_NE(t, nullptr);
      EXPECT_FALSE(t->texture);
      break;
    }
    case Want::Unavailable: EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(got.content)); break;
  }
}

// Names in mixed case check that the extension is lower-cased before the lookup. Whatever has no
// kind of its own is tried as text: that is how .bashrc, README and svg.svg are shown, and why
// blob.bin is refused for its bytes and the remote readme.txt for its path.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QuickPreviewKindTable,
    ::testing::Values(KindCase{"data.TGA", nullptr, true, Want::Image},
                      KindCase{"photo.jpg", "not really a jpeg", false, Want::Image},
                      KindCase{"scan.Tiff", nullptr, false, Want::Image},
                      KindCase{".bashrc", "export A=1\n", false, Want::Text},
                      KindCase{"README", "plain words", false, Want::Text},
                      KindCase{"notes.md", "# title\n", false, Want::Text},
                      KindCase{"report.docx", "PK\x03\x04", false, Want::NoThumbnail},
                      KindCase{"sheet.ODS", "PK\x03\x04", false, Want::NoThumbnail},
                      KindCase{"paper.pdf", "%PDF-1.4", false, Want::NoThumbnail},
                      KindCase{"shot.CR2", "II*\x00", false, Want::NoThumbnail},
                      KindCase{"shot.dng", nullptr, true, Want::NoThumbnail},
                      KindCase{"clip.m2ts", "G", false, Want::NoThumbnail},
                      KindCase{"blob.bin", "\xFF\xFE\x00\x01", false, Want::Unavailable},
                      KindCase{"readme.txt", nullptr, true, Want::Unavailable},
                      KindCase{"svg.svg", "<svg/>", false, Want::Text}),
    qmtest::case_names([](const KindCase& c) { return c.name; }));

// Only what follows the last dot counts, so archive.TAR.GZ gives "gz". A dot that starts the name,
// the name ".." and a dot at the end give no extension.
TEST(QuickPreviewKind, ExtensionRule) {
  EXPECT_EQ(file_name_extension("/a/.bashrc"), "");
  EXPECT_EQ(file_name_extension("/a/.."), "");
  EXPECT_EQ(file_name_extension("/a/archive.TAR.GZ"), "gz");
  EXPECT_EQ(file_name_extension("/a/trailing."), "");
  EXPECT_EQ(file_name_extension(make_virtual_path({kArchiveRootName, "1", "x.PNG"})), "png");
  // Lower-cased in full Unicode, for every caller: the Kelvin sign is a k.
  EXPECT_EQ(file_name_extension("/a/clip.M\u212AV"), "mkv");
  EXPECT_EQ(file_name_extension("/a/\u00C9T\u00C9.\u00C9PUB"), "\u00E9pub");
  EXPECT_EQ(quick_preview_kind("png"), QuickPreviewKind::Image);
  // The whole extension has to match: "apng" ends in a known one but is unknown itself and falls
  // to text.
  EXPECT_EQ(quick_preview_kind("apng"), QuickPreviewKind::Text);
  // The name joins a prefix for the kind with the full path, so files of the same name in two
  // folders get different textures.
  EXPECT_EQ(quick_preview_texture_name(QuickPreviewKind::PdfThumbnail, "/d/a.pdf"), "pdf-quickview-/d/a.pdf");
  EXPECT_EQ(quick_preview_texture_name(QuickPreviewKind::RawThumbnail, "/d/a.nef"), "raw-quickview-/d/a.nef");
  EXPECT_EQ(quick_preview_texture_name(QuickPreviewKind::ShellThumbnail, "/d/a.mp4"), "shell-quickview-/d/a.mp4");
}

// The hover preview's reading, beyond what the pane tests cover.
class HoverPreviewText : public QuickPreviewText {};

TEST_F(HoverPreviewText, HundredLinesShowTheFirstTwentyFour) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "row " + std::to_string(i) + "\n";
  auto got = preview_content_for(file("rows.txt", text));
  ASSERT_TRUE(std::holds_alternative<PreviewText>(got));
  std::string want;
  // Builds "row 0" to "row 23" with line feeds between the rows and none after the last; nothing
  // marks that 76 more rows were cut.
  for (int i = 0; i < 24; ++i) want += (i ? "\nrow " : "row ") + std::to_string(i);
  EXPECT_EQ(std::get<PreviewText>(got).text, want);
}

TEST_F(HoverPreviewText, LinesEndAtLineFeedsAndTheLastOneOpensNoFurtherLine) {
  // Each pair is the file's content and the text expected. In "a\n\n" the second line is empty but
  // real, so one line feed stays; the last one only ends that line.
  const std::pair<const char*, const char*> cases[] = {
      {"a\nb\n", "a\nb"},
      {"a\r\nb\r\n", "a\nb"},
      {"a\n\nb", "a\n\nb"},
      {"a\r", "a\r"},  // a carriage return without a line feed stays
      {"a\n\n", "a\n"},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    auto got = preview_content_for(file("lines.txt", body));
    ASSERT_TRUE(std::holds_alternative<PreviewText>(got));
    EXPECT_EQ(std::get<PreviewText>(got).text, want);
  }
}

TEST_F(HoverPreviewText, TheExtensionIsLowerCasedInFullUnicode) {
  // U+212A KELVIN SIGN lower-cases to "k": "M\u212AV" is the video extension mkv.
  EXPECT_TRUE(std::holds_alternative<PreviewImage>(preview_content_for(file("clip.M\u212AV", "not a film"))));
  EXPECT_TRUE(std::holds_alternative<PreviewImage>(preview_content_for(file("clip.MKV", "not a film"))));
  // Here the Kelvin sign gives "mkx", which is no video extension, so the content is read as text.
  // The sign by itself does not make a file a video.
  EXPECT_TRUE(std::holds_alternative<PreviewText>(preview_content_for(file("clip.M\u212Ax", "a text"))));
}

TEST_F(HoverPreviewText, BlanksAndLineFeedsOnlyAreUnavailable) {
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("b.txt", " \n\n\t \r\n  \n"))));
  // A single visible character is enough to make the file worth showing.
  EXPECT_TRUE(std::holds_alternative<PreviewText>(preview_content_for(file("c.txt", " \n\n x\n"))));
}

TEST_F(HoverPreviewText, TwoPercentOfLowBytesIsTheLimit) {
  std::string fifty(50, 'a');
  fifty[10] = '\x08';  // 1 in 50: exactly 2 %
  EXPECT_TRUE(std::holds_alternative<PreviewText>(preview_content_for(file("two.txt", fifty))));
  std::string fortynine(49, 'a');
  // 1 / 49 is about 2.04 %. The zero byte is set by index, so it counts as content and does not
  // shorten the string.
  fortynine[10] = '\x00';  // 1 in 49: above 2 %
  EXPECT_TRUE(std::holds_alternative<PreviewUnavailable>(preview_content_for(file("over.txt", fortynine))));
  // If tabs counted as low bytes, 10 of these 14 would be about 71 % and the file would be
  // refused.
  std::string tabs(10, '\t');  // byte 9 is not counted
  tabs += "text";
  EXPECT_TRUE(std::holds_alternative<PreviewText>(preview_content_for(file("tabs.txt", tabs))));
}

}  // namespace
}  // namespace quillmoor
