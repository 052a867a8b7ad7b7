/*
 * Checks how an archive's flat entry list is turned into folder levels, inner names and display
 * paths. Most tests build an ArchiveLocation by hand from full inner paths, so no archive is read
 * and folder rows must come from the prefixes of those paths. Small helpers make the entries and
 * reduce listed rows to strings, so order and kind are compared in one step. Reading real files is
 * tested only for its failures, with the error text checked in two languages.
 */
#include <gtest/gtest.h>

#include "archive/archive_browse.h"
#include "text/lang.h"
#include "languages.h"
#include "pane_test_files.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

// The default n gives the virtual root \ARCHIVE\3, and the archive path ends in photos.zip; the
// name tests below spell out both.
ArchiveLocation location_of(std::vector<ArchiveEntry> entries, uint64_t n = 3) {
  return ArchiveLocation{"/data/photos.zip", archive_virtual_root(n), std::move(entries)};
}

ArchiveEntry file(const char* name, uint64_t size = 1, std::optional<FileTime> time = 7) {
  return {name, size, time, false};
}
ArchiveEntry dir(const char* name) { return {name, 0, std::nullopt, true}; }

std::vector<std::string> row_names(const std::vector<ArchiveEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name + (r.is_dir ? "/" : ""));
  return out;
}

TEST(ArchiveKindTest, ByTheExtensionOnly) {
  EXPECT_EQ(archive_kind("/x/Backup.ZIP"), ArchiveKind::Zip);
  EXPECT_EQ(archive_kind("/x/x.7Z"), ArchiveKind::SevenZip);
  // Only the last extension counts, so notes.7z.bak fails, and a leading dot alone, as in .zip,
  // starts a hidden name and no extension.
  for (const char* name : {"/x/notes.7z.bak", "/x/data.tar.gz", "/x/.zip", "/x/README", "/x/zip"})
    EXPECT_EQ(archive_kind(name), ArchiveKind::Unsupported) << name;
  EXPECT_TRUE(is_archive_extension("ZiP"));
  EXPECT_TRUE(is_archive_extension("7z"));
  EXPECT_FALSE(is_archive_extension(""));
  EXPECT_FALSE(is_archive_extension("rar"));
}

TEST(ArchiveEntriesTest, ReadingReportsItsErrorAndNeverAFakeListing) {
  qmtest::TempDir t;
  qmtest::make_file(t / "notes.txt");
  qmtest::make_file(t / "a.zip", 10);
  qmtest::ScopedLanguages languages(Lang::En);
  auto unsupported = list_archive_entries(t / "notes.txt", 1);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "Unsupported archive format for browsing (zip or 7z only).");
  // The same call now has to give the French text, so the message must be chosen when the error is
  // made.
  qmtest::ScopedLanguages french(Lang::Fr);
  EXPECT_EQ(list_archive_entries(t / "notes.txt", 1).error(),
            "Format d'archive non pris en charge pour la navigation (zip ou 7z uniquement).");
  // The name passes the extension check, so this failure comes from reading the content.
  auto zip = list_archive_entries(t / "a.zip", 2);
  ASSERT_FALSE(zip);
  EXPECT_FALSE(zip.error().empty());
}

struct NormalizeCase {
  const char* stored;
  ArchiveKind kind;
  const char* expected;
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, StoredNamesBecomeInnerPaths) {
  EXPECT_EQ(GetParam().kind == ArchiveKind::SevenZip ? normalise_7z_name(GetParam().stored) : normalise_zip_name(GetParam().stored), GetParam().expected)
      << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeTest,
    ::testing::Values(NormalizeCase{"\\x\\y.txt", ArchiveKind::SevenZip, "x/y.txt"},
                      NormalizeCase{"/", ArchiveKind::SevenZip, ""}, NormalizeCase{"\\", ArchiveKind::SevenZip, ""},
                      NormalizeCase{"dir\\", ArchiveKind::Zip, "dir/"},
                      NormalizeCase{"dir\\sub\\f.txt", ArchiveKind::Zip, "dir/sub/f.txt"},
                      NormalizeCase{"/docs/", ArchiveKind::Zip, "docs"}, NormalizeCase{"///", ArchiveKind::Zip, ""}),
    qmtest::case_names([](const NormalizeCase& c) { return c.stored; }));

TEST(ArchiveFolderTest, LevelsAreDerivedFromTheKeptList) {
  auto loc = location_of({file("a/b/c.txt", 42, 99)});
  EXPECT_EQ(row_names(list_archive_folder(loc, "")), std::vector<std::string>{"a/"});
  EXPECT_EQ(row_names(list_archive_folder(loc, "a")), std::vector<std::string>{"b/"});
  auto leaf = list_archive_folder(loc, "a/b");
  ASSERT_EQ(leaf.size(), 1u);
  EXPECT_EQ(leaf[0].name, "c.txt");
  EXPECT_EQ(leaf[0].size, 42u);
  EXPECT_EQ(leaf[0].modified, 99);
  EXPECT_EQ(row_names(list_archive_folder(loc, "/a/b/")), std::vector<std::string>{"c.txt"});
  // No entry stands for folder a, so its row has no size or time to take over.
  auto folder_row = list_archive_folder(loc, "")[0];
  EXPECT_EQ(folder_row.size, 0u);
  EXPECT_FALSE(folder_row.modified.has_value());
}

TEST(ArchiveFolderTest, ExplicitFolderEntriesMergeWithNamesBelow) {
  auto loc = location_of({dir("docs"), file("docs/readme.txt")});
  EXPECT_EQ(row_names(list_archive_folder(loc, "")), std::vector<std::string>{"docs/"});
  EXPECT_EQ(row_names(list_archive_folder(loc, "docs")), std::vector<std::string>{"readme.txt"});
}

TEST(ArchiveFolderTest, StoredTrailingSlashFolder) {
  // A ZIP entry stored as dir\ keeps the name dir/.
  auto loc = location_of({dir("dir/")});
  // row_names adds a slash itself, so the row must be named dir; a name kept as dir/ would show as
  // dir//.
  EXPECT_EQ(row_names(list_archive_folder(loc, "")), std::vector<std::string>{"dir/"});
  EXPECT_TRUE(list_archive_folder(loc, "dir").empty());
}

TEST(ArchiveFolderTest, FoldersInByteOrderThenFilesInArchiveOrder) {
  // Capital B (0x42) sorts before a (0x61) in byte order, while files keep the order z, a, m in
  // which they are stored.
  auto loc = location_of({file("z.txt"), file("b/1"), file("a.txt"), file("B/1"), dir("a"), file("m.txt")});
  EXPECT_EQ(row_names(list_archive_folder(loc, "")),
            (std::vector<std::string>{"B/", "a/", "b/", "z.txt", "a.txt", "m.txt"}));
}

TEST(ArchiveNamesTest, EntryNameAndDisplayPath) {
  auto loc = location_of({});
  fs::path root = loc.virtual_root;
  EXPECT_EQ(root.native(), "\\ARCHIVE\\3");
  EXPECT_EQ(archive_entry_name(loc, root), "");
  EXPECT_EQ(archive_entry_name(loc, "\\ARCHIVE\\3\\2023\\summer"), "2023/summer");
  // The dot-dot part is dropped and not resolved: 2023/../x gives 2023/x, where resolving it would
  // give x.
  EXPECT_EQ(archive_entry_name(loc, "\\ARCHIVE\\3/2023/../x"), "2023/x");
  // A path under another archive's root gives the same empty name as the root itself, so an empty
  // result alone does not prove that the path belongs to this archive.
  EXPECT_EQ(archive_entry_name(loc, "\\ARCHIVE\\4\\x"), "");
  EXPECT_EQ(archive_entry_name(loc, "/tmp/x"), "");
  EXPECT_EQ(archive_display_path(loc, root), "photos.zip:\\");
  EXPECT_EQ(archive_display_path(loc, "\\ARCHIVE\\3\\2023\\summer"), "photos.zip:\\2023\\summer");
  EXPECT_NE(archive_virtual_root(1), archive_virtual_root(2));
}

}  // namespace
