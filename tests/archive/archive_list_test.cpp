/*
 * Checks how read_archive_entries lists zip and 7z files and how extract_entry_to_temp reads
 * single entries back. The tests build their input in a fresh TempDir, from make_fixture, from the
 * real zip and 7zz tools or as plain text, then compare names, sizes, times, bytes or error texts.
 * Tests that compare translated messages set the library language first, because the wording
 * depends on that global value.
 */
#include <gtest/gtest.h>

#include "archive/archive_entry_read.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "quillops/operation.h"
#include "global_state.h"
#include "library_language.h"
#include "temp_dir.h"

using namespace quillmoor;
using archtest::make_fixture;
using archtest::run_tool;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {
// Appends "|d" to folders, so one vector comparison covers order, name and folder flag together: a
// folder stored as "docs" comes out as "docs|d".
std::vector<std::string> names_of(const ArchiveLocation& loc) {
  std::vector<std::string> out;
  for (const auto& e : loc.entries) out.push_back(e.name + (e.is_dir ? "|d" : ""));
  return out;
}
// Returns the first entry with exactly this name, or null. The pointer refers into loc.entries, so
// loc must outlive it.
const ArchiveEntry* find(const ArchiveLocation& loc, const std::string& name) {
  for (const auto& e : loc.entries)
    if (e.name == name) return &e;
  return nullptr;
}
}  // namespace

TEST(ArchiveList, ZipFollowsTheCentralDirectoryNotTheDataOrder) {
  TempDir t;
  make_fixture("order", t / "order.zip");
  auto loc = read_archive_entries(t / "order.zip", 3);
  ASSERT_TRUE(loc) << loc.error();
  // Alphabetical order would put first.txt at the front, so a listing that sorts its entries fails
  // here too.
  EXPECT_EQ(names_of(*loc), (std::vector<std::string>{"third.txt", "first.txt", "second.txt"}));
  // The second argument of read_archive_entries becomes the last part of the root: 3 gives
  // \ARCHIVE\3.
  EXPECT_EQ(loc->virtual_root, fs::path("\\ARCHIVE\\3"));
  EXPECT_EQ(loc->archive_path, t / "order.zip");
}

TEST(ArchiveList, ZipNamesTimesAndFolderFlags) {
  // New York is four hours behind UTC on this March date, so reading the stored time as local time
  // would miss the expected value by hours.
  qmtest::ScopedTimeZone zone("America/New_York");
  TempDir t;
  make_fixture("names", t / "n.zip");
  auto loc = read_archive_entries(t / "n.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  // Folders appear both with a trailing slash ("dir/") and without one ("docs"), so callers must
  // use is_dir and not look for the slash.
  EXPECT_EQ(names_of(*loc), (std::vector<std::string>{"dir/sub/f.txt", "dir/|d", "docs|d", "docs/readme.txt",
                                                       "a/b/c.txt"}));
  const ArchiveEntry* readme = find(*loc, "docs/readme.txt");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->size, 6u);
  // 2024-03-15 12:30:58 read as UTC.
  EXPECT_EQ(readme->modified, 116444736000000000ULL + 1710505858ULL * 10000000ULL);
}

TEST(ArchiveList, EveryZipMethodTheReaderDecodesListsAndReads) {
  TempDir t;
  make_fixture("methods", t / "m.zip");
  auto loc = read_archive_entries(t / "m.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  // Without this count an empty or short list would let the loop below pass with methods untested.
  ASSERT_EQ(loc->entries.size(), 6u);
  std::string expected;
  // Ten characters repeated 200 times give 2000 bytes, the same content for every entry.
  for (int i = 0; i < 200; ++i) expected += "quillmoor ";
  for (const auto& e : loc->entries) {
    auto content = extract_entry_to_temp(t / "m.zip", e.name);
    ASSERT_TRUE(content) << e.name << ": " << content.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->bytes.data()), content->bytes.size()), expected)
        << e.name;
  }
}

TEST(ArchiveList, SevenZipKeepsFileListOrderSizesAndTimes) {
  TempDir t;
  fs::create_directories(t / "src/sub");
  qmtest::write_file(t / "src/sub/b.txt", "bee");
  qmtest::write_file(t / "src/a.txt", "a");
  // The time must be set before 7zz runs, since the archive records what the file has at that
  // moment.
  fs::last_write_time(t / "src/a.txt", fs::file_time_type::clock::from_sys(
                                           std::chrono::sys_seconds{std::chrono::seconds{1710505858}}));
  // The upper-case Z also checks that the extension is matched without regard to case.
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-y", (t / "x.7Z").string(), "a.txt", "sub"}, t / "src"), 0);
  auto loc = read_archive_entries(t / "x.7Z", 9);
  ASSERT_TRUE(loc) << loc.error();
  // The folder has an entry of its own: a.txt, sub and sub/b.txt make three.
  ASSERT_EQ(loc->entries.size(), 3u);
  const ArchiveEntry* a = find(*loc, "a.txt");
  const ArchiveEntry* sub = find(*loc, "sub");
  ASSERT_TRUE(a && sub && find(*loc, "sub/b.txt"));
  EXPECT_EQ(a->size, 1u);
  EXPECT_EQ(a->modified, 116444736000000000ULL + 1710505858ULL * 10000000ULL);
  EXPECT_TRUE(sub->is_dir);
  auto content = extract_entry_to_temp(t / "x.7Z", "sub/b.txt");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content->bytes.size(), 3u);
}

TEST(ArchiveList, UnsupportedNamesAndBrokenFilesGiveTheReaderTexts) {
  TempDir t;
  qmtest::ScopedLibraryLanguage language(1);
  // None of these files is created, so getting the format message and not a missing-file error
  // shows that the name is judged before anything is opened.
  for (const char* name : {"notes.7z.bak", "data.tar.gz", ".zip", "README"})
    EXPECT_EQ(read_archive_entries(t / name, 1).error(), "Unsupported archive format for browsing (zip or 7z only).");
  // The message is chosen during the call, so changing the global between two calls is enough to
  // switch it to French.
  quillops::library_language = 0;
  EXPECT_EQ(read_archive_entries(t / "README", 1).error(),
            "Format d'archive non pris en charge pour la navigation (zip ou 7z uniquement).");
  qmtest::write_file(t / "x.zip", "just some text, not an archive");
  EXPECT_TRUE(read_archive_entries(t / "x.zip", 1).error().starts_with("invalid Zip archive: "));
  EXPECT_EQ(read_archive_entries(t / "missing.zip", 1).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(read_archive_entries(t / "missing.7z", 1).error().empty());
}

TEST(ArchiveList, OpeningTwiceGivesTwoRoots) {
  TempDir t;
  make_fixture("order", t / "o.zip");
  EXPECT_NE(read_archive_entries(t / "o.zip", 1)->virtual_root, read_archive_entries(t / "o.zip", 2)->virtual_root);
}

TEST(ArchiveEntryRead, LargeEntriesSpillToAPrivateFileAndMissingNamesFail) {
  qmtest::IsolatedHome home;
  qmtest::ScopedLibraryLanguage language(1);
  TempDir t;
  fs::create_directories(t / "src");
  // 307200 bytes lie well above the 65536 limit passed below, which forces the spill; the later
  // call without a limit must keep the same entry in memory.
  std::string big(300 * 1024, 'q');
  qmtest::write_file(t / "src/big.txt", big);
  ASSERT_EQ(run_tool({"zip", "-q", (t / "b.zip").string(), "big.txt"}, t / "src"), 0);
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", (t / "b.7z").string(), "big.txt"}, t / "src"), 0);
  for (const char* archive : {"b.zip", "b.7z"}) {
    auto c = extract_entry_to_temp(t / archive, "big.txt", 64 * 1024);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->bytes.empty());
    // Content arrives in one of two places: in bytes, or in spill_file with bytes left empty.
    ASSERT_TRUE(c->spill_file);
    EXPECT_EQ(qmtest::read_file(*c->spill_file), big);
    // The mask keeps the group's read, write and execute bits, and none may be set.
    EXPECT_EQ(fs::status(*c->spill_file).permissions() & fs::perms::group_all, fs::perms::none);
    // The test deletes the spill file itself once it has been compared.
    fs::remove(*c->spill_file);
    auto small = extract_entry_to_temp(t / archive, "big.txt");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->bytes.size(), big.size());
    EXPECT_FALSE(small->spill_file);
  }
  EXPECT_EQ(extract_entry_to_temp(t / "b.zip", "a/b.txt").error(), "specified file not found in archive");
  EXPECT_FALSE(extract_entry_to_temp(t / "b.7z", "a/b.txt").error().empty());
  // b.rar does not exist either; the extension decides first, and this text is shorter than the
  // one the listing gives.
  EXPECT_EQ(extract_entry_to_temp(t / "b.rar", "x").error(), "Unsupported archive format.");
}
