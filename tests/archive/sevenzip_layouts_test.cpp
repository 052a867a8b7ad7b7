// 7z archives as 7-Zip writes them, in several methods and block layouts,
// listed, read by entry and extracted whole and by selection; names 7-Zip
// stores (a tab, a line feed, none at all) come out as 7-Zip gives them.
#include <gtest/gtest.h>

#include "archive/archive_entry_read.h"
#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"

using namespace quillmoor;
using archtest::run_tool;
using archtest::snapshot;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

std::string content_text(const EntryContent& c) {
  return std::string(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
}

struct Layout {
  const char* label;
  std::vector<std::string> switches;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.label; }

class SevenZipLayouts : public ::testing::TestWithParam<Layout> {
 protected:
  // 7-Zip prints times in the local zone: a zone far from UTC shows a reading that forgets it.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "America/New_York", 1);
  }
  void TearDown() override {
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
    else ::unsetenv("TZ");
  }
  qmtest::ScopedLibraryLanguage language_{1};
  TempDir t_;
  std::optional<std::string> old_tz_;
};

// Two files and a folder in every layout, the files small and large, so that
// a block holds one file or several.
TEST_P(SevenZipLayouts, ListsReadsAndExtractsWhat7ZipWrote) {
  const fs::path src = t_ / "src";
  fs::create_directories(src / "dir");
  qmtest::write_file(src / "one.txt", "first file\n");
  qmtest::write_file(src / "dir/two.bin", std::string(200000, 'q') + "end");
  ASSERT_EQ(run_tool({"touch", "-d", "2020-05-06 07:08:09.5 UTC", (src / "one.txt").string()}), 0);
  const fs::path archive = t_ / "x.7z";
  std::vector<std::string> argv{"7zz", "a", "-bd", "-bso0", "-bsp0"};
  for (const auto& s : GetParam().switches) argv.push_back(s);
  argv.insert(argv.end(), {archive.string(), "one.txt", "dir"});
  ASSERT_EQ(run_tool(argv, src), 0);

  auto loc = read_archive_entries(archive, 1);
  ASSERT_TRUE(loc) << loc.error();
  std::map<std::string, std::pair<uint64_t, bool>> listed;
  for (const auto& e : loc->entries) listed[e.name] = {e.size, e.is_dir};
  EXPECT_EQ(listed, (std::map<std::string, std::pair<uint64_t, bool>>{
                        {"one.txt", {11, false}}, {"dir", {0, true}}, {"dir/two.bin", {200003, false}}}));
  for (const auto& e : loc->entries) {
    ASSERT_TRUE(e.modified.has_value()) << e.name;
    // 2020-05-06 07:08:09.5 UTC as a Windows file time, whatever our time zone.
    if (e.name == "one.txt") {
      EXPECT_EQ(*e.modified, 116444736000000000ULL + 1588748889ULL * 10000000ULL + 5000000ULL);
    }
  }

  auto one = extract_entry_to_temp(archive, "one.txt");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(content_text(*one), "first file\n");
  auto two = extract_entry_to_temp(archive, "dir/two.bin");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->bytes.size(), 200003u);

  Summary whole = archtest::extract_whole(archive, t_ / "whole");
  EXPECT_EQ(whole.errors, 0u) << (whole.error_texts.empty() ? "" : whole.error_texts.front());
  EXPECT_EQ(snapshot(t_ / "whole"), snapshot(src));

  fs::create_directories(t_ / "sel");
  Summary sel = archtest::extract_items(archive, plan_archive_extraction(*loc, {{"dir/two.bin", "two.bin", false}}, t_ / "sel"));
  EXPECT_EQ(sel.errors, 0u) << (sel.error_texts.empty() ? "" : sel.error_texts.front());
  EXPECT_EQ(qmtest::read_file(t_ / "sel/two.bin"), std::string(200000, 'q') + "end");
}

INSTANTIATE_TEST_SUITE_P(
    MethodsAndBlocks, SevenZipLayouts,
    ::testing::Values(Layout{"CopyOneBlockEach", {"-m0=Copy", "-ms=off"}},
                      Layout{"CopySolid", {"-m0=Copy", "-ms=on"}},
                      Layout{"Lzma2OneBlockEach", {"-m0=LZMA2", "-ms=off"}},
                      Layout{"Lzma2Solid", {"-m0=LZMA2", "-ms=on"}},
                      Layout{"LzmaSolid", {"-m0=LZMA", "-ms=on"}},
                      Layout{"Bzip2OneBlockEach", {"-m0=BZip2", "-ms=off"}},
                      Layout{"PpmdSolid", {"-m0=PPMd", "-ms=on"}},
                      Layout{"DeflateOneBlockEach", {"-m0=Deflate", "-ms=off"}},
                      Layout{"CopyHeadersUncompressed", {"-m0=Copy", "-ms=off", "-mhc=off"}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.label); });

// An entry without a name (7zz a -si) is listed and extracted under the name
// 7-Zip gives it: the archive's name without its extension.
TEST(SevenZipNames, AnEntryWithoutANameTakesTheArchiveName) {
  TempDir t;
  const fs::path archive = t / "report.7z";
  ASSERT_EQ(run_tool({"/bin/sh", "-c", "printf 'piped data' | 7zz a -bd -bso0 -bsp0 -si \"$0\"", archive.string()}), 0);
  auto loc = read_archive_entries(archive, 1);
  ASSERT_TRUE(loc) << loc.error();
  ASSERT_EQ(loc->entries.size(), 1u);
  EXPECT_EQ(loc->entries[0].name, "report");
  auto content = extract_entry_to_temp(archive, "report");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content_text(*content), "piped data");
  Summary whole = archtest::extract_whole(archive, t / "out");
  EXPECT_EQ(whole.errors, 0u) << (whole.error_texts.empty() ? "" : whole.error_texts.front());
  EXPECT_EQ(snapshot(t / "out"), (std::map<std::string, std::string>{{"report", "F:piped data"}}));
}

// Linux names with a tab, a line feed and other control characters, packed by
// 7-Zip from a local folder, come back under the same bytes.
TEST(SevenZipNames, ControlCharactersInNamesSurviveExtraction) {
  TempDir t;
  const std::vector<std::string> names{"tab\there.txt", "line\nfeed.txt", "esc\x1b[0m.txt", "under_score.txt"};
  fs::create_directories(t / "src/sub\tdir");
  std::map<std::string, std::string> expected{{"sub\tdir", "D"}};
  for (const auto& n : names) {
    qmtest::write_file(t / "src" / n, "content of " + n);
    expected[n] = "F:content of " + n;
  }
  qmtest::write_file(t / "src/sub\tdir/in\nside", "deep");
  expected["sub\tdir/in\nside"] = "F:deep";
  std::vector<std::string> argv{"7zz", "a", "-bd", "-bso0", "-bsp0", (t / "c.7z").string(), "sub\tdir"};
  argv.insert(argv.end(), names.begin(), names.end());
  ASSERT_EQ(run_tool(argv, t / "src"), 0);
  auto loc = read_archive_entries(t / "c.7z", 1);
  ASSERT_TRUE(loc) << loc.error();
  std::set<std::string> listed;
  for (const auto& e : loc->entries) listed.insert(e.name);
  EXPECT_TRUE(listed.contains("line\nfeed.txt")) << ::testing::PrintToString(listed);
  EXPECT_TRUE(listed.contains("sub\tdir/in\nside")) << ::testing::PrintToString(listed);

  Summary whole = archtest::extract_whole(t / "c.7z", t / "whole");
  EXPECT_EQ(whole.errors, 0u) << (whole.error_texts.empty() ? "" : whole.error_texts.front());
  EXPECT_EQ(snapshot(t / "whole"), expected);

  fs::create_directories(t / "sel");
  Summary sel = archtest::extract_items(
      t / "c.7z", plan_archive_extraction(*loc, {{"line\nfeed.txt", "line\nfeed.txt", false}, {"sub\tdir", "sub\tdir", true}},
                                          t / "sel"));
  EXPECT_EQ(sel.errors, 0u) << (sel.error_texts.empty() ? "" : sel.error_texts.front());
  EXPECT_EQ(qmtest::read_file(t / "sel/line\nfeed.txt"), "content of line\nfeed.txt");
  EXPECT_EQ(qmtest::read_file(t / "sel/sub\tdir/in\nside"), "deep");
}

}  // namespace

namespace {

// What 7-Zip says of an archive it cannot open reaches the user as one
// sentence of its own, with its reason, and never an empty text.
TEST(SevenZipNames, ArchivesThat7ZipCannotOpenSayWhy) {
  TempDir t;
  fs::create_directories(t / "src");
  qmtest::write_file(t / "src/s.txt", "secret");
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-bso0", "-bsp0", (t / "full.7z").string(), "s.txt"}, t / "src"), 0);
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-bso0", "-bsp0", "-ppw", "-mhe=on", (t / "hidden.7z").string(), "s.txt"},
                     t / "src"),
            0);
  const std::string full = qmtest::read_file(t / "full.7z");
  qmtest::write_file(t / "cut.7z", full.substr(0, full.size() - 20));
  qmtest::write_file(t / "text.7z", "this is plain text, not an archive\n");
  struct Expect {
    const char* file;
    const char* says;
  };
  for (const Expect& e : {Expect{"cut.7z", "Cannot open the file as [7z] archive ("},
                          Expect{"text.7z", "Cannot open the file as [7z] archive ("},
                          Expect{"hidden.7z", "Cannot open encrypted archive"}}) {
    auto loc = read_archive_entries(t / e.file, 1);
    ASSERT_FALSE(loc) << e.file;
    EXPECT_TRUE(loc.error().starts_with(e.says)) << e.file << ": " << loc.error();
    EXPECT_EQ(loc.error().find("ERROR"), std::string::npos) << e.file << ": " << loc.error();
  }
  auto missing = read_archive_entries(t / "missing.7z", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
