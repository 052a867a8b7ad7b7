/*
 * Checks the rows produced for a folder on disk: which entries appear, what each field holds and
 * in which order they come. Each test builds real files in a temporary folder, lists it with the
 * hidden-entries flag on or off, and compares the rows with what the file system reports. Names
 * with odd bytes get special care, since the shown name may differ from the file's own while the
 * path must still open it. The later tests use long lists, where reading in threads or sorting
 * could mix up the rows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "entries/paths.h"
#include "panes/entry_order.h"
#include "panes/local_listing.h"
#include "global_state.h"
#include "pane_test_files.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

// GoogleTest builds a new fixture for each test, so every one starts with its own empty folder.
class ListingTest : public ::testing::Test {
 protected:
  qmtest::TempDir t;
};

TEST_F(ListingTest, EmptyFolderIsAnEmptyListNotAnError) {
  auto listed = list_local_folder(t.path(), true);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST_F(ListingTest, ErrorsCarryTheSystemTextAndCode) {
  qmtest::make_file(t / "file.txt");
  auto on_file = list_local_folder(t / "file.txt", false);
  ASSERT_FALSE(on_file);
  // Codes 20 and 2 are ENOTDIR and ENOENT on Linux. The text and number must come from the failed
  // call itself, so the two cases stay distinguishable.
  EXPECT_EQ(os_error_text(on_file.error()), "Not a directory (os error 20)");
  auto missing = list_local_folder(t / "missing", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(os_error_text(missing.error()), "No such file or directory (os error 2)");
}

TEST_F(ListingTest, RowsCarrySizeTimeAndPath) {
  qmtest::make_file(t / "data.bin", 1234);
  fs::create_directory(t / "sub");
  qmtest::make_file(t / "sub" / "inner", 99);
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  const FileEntry* file = qmtest::find_entry(*listed, "data.bin");
  const FileEntry* dir = qmtest::find_entry(*listed, "sub");
  ASSERT_TRUE(file && dir);
  EXPECT_EQ(file->size, 1234u);
  EXPECT_EQ(file->path, t / "data.bin");
  EXPECT_EQ(file->extension, "bin");
  EXPECT_FALSE(file->is_dir || file->is_link || file->is_hidden || file->is_parent);
  // The expected time is built from seconds and nanoseconds, so a listing that kept only whole
  // seconds would normally fail.
  struct stat st;
  ASSERT_EQ(::stat((t / "data.bin").c_str(), &st), 0);
  EXPECT_EQ(file->modified, file_time_from_unix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)));
  EXPECT_TRUE(dir->is_dir);
  // The folder holds a 99-byte file, yet its row reports 0: a listing does not add up contents.
  EXPECT_EQ(dir->size, 0u);
  EXPECT_TRUE(dir->modified.has_value());
}

struct ExtensionCase {
  const char* name;
  const char* extension;
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// The extension is what follows the last dot, in lower case, unless that dot starts the name. So
// ".gitignore" has none, while "..foo" gives "foo" because its last dot is the second character.
TEST_P(ExtensionTest, FollowsTheFileNameRule) {
  qmtest::TempDir t;
  qmtest::make_file(t / GetParam().name);
  // Hidden entries are included because ".gitignore" and "..foo" start with a dot and would
  // otherwise give an empty list.
  auto listed = list_local_folder(t.path(), true);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].extension, GetParam().extension) << GetParam().name;
}

// The last name is RÉSUMÉ.ÉTÉ in UTF-8 and must give "été", so lower-casing has to reach beyond
// ASCII.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionTest,
                         ::testing::Values(ExtensionCase{"Photo.JPG", "jpg"}, ExtensionCase{"archive.tar.gz", "gz"},
                                           ExtensionCase{"..foo", "foo"}, ExtensionCase{"README", ""},
                                           ExtensionCase{".gitignore", ""}, ExtensionCase{"name.", ""},
                                           ExtensionCase{"R\xC3\x89SUM\xC3\x89.\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}),
    qmtest::case_names([](const ExtensionCase& c) { return c.name; }));

TEST_F(ListingTest, FoldersHaveNoExtension) {
  // As a file this name would have the extension "d".
  fs::create_directory(t / "photos.d");
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].extension, "");
}

TEST_F(ListingTest, HiddenEntriesOnlyWithTheFlag) {
  qmtest::make_file(t / ".gitignore");
  fs::create_directory(t / ".config");
  qmtest::make_file(t / "visible");
  auto without = list_local_folder(t.path(), false);
  ASSERT_TRUE(without);
  EXPECT_EQ(qmtest::names_of(*without), std::vector<std::string>{"visible"});

  auto with = list_local_folder(t.path(), true);
  ASSERT_TRUE(with);
  ASSERT_EQ(with->size(), 3u);
  // The flag depends on the first character alone, for files and folders alike.
  for (const FileEntry& e : *with) EXPECT_EQ(e.is_hidden, e.name[0] == '.') << e.name;
}

TEST_F(ListingTest, LinksAreFilesWithTheirOwnSize) {
  fs::create_directory(t / "target_dir");
  qmtest::make_file(t / "target_dir" / "big", 5000);
  qmtest::make_file(t / "target_file", 700);
  // The targets are relative, so they resolve from the folder holding the links, not from the
  // current directory.
  fs::create_directory_symlink("target_dir", t / "to_dir");
  fs::create_symlink("target_file", t / "to_file");
  fs::create_symlink("nowhere", t / "dangling");
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  for (const char* name : {"to_dir", "to_file", "dangling"}) {
    const FileEntry* e = qmtest::find_entry(*listed, name);
    ASSERT_TRUE(e) << name;
    EXPECT_TRUE(e->is_link) << name;
    EXPECT_FALSE(e->is_dir) << name;
    // The expected sizes are the lengths of the target texts: 10 for "target_dir", 11 for
    // "target_file" and 7 for "nowhere". The last works although the target does not exist, since
    // the link itself is examined.
    EXPECT_EQ(e->size, fs::read_symlink(t / name).native().size()) << name;  // not the target's size
    EXPECT_TRUE(e->modified.has_value());
  }
  const FileEntry* real_dir = qmtest::find_entry(*listed, "target_dir");
  ASSERT_TRUE(real_dir);
  EXPECT_TRUE(real_dir->is_dir);
  EXPECT_FALSE(real_dir->is_link);
}

TEST_F(ListingTest, LinkedFolderItselfCanBeListed) {
  fs::create_directory(t / "real");
  qmtest::make_file(t / "real" / "inside");
  fs::create_directory_symlink("real", t / "alias");
  // A link given as the folder to list is followed, while a link found among the entries is only
  // reported as a link.
  auto listed = list_local_folder(t / "alias", false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(qmtest::names_of(*listed), std::vector<std::string>{"inside"});
}

TEST_F(ListingTest, InvalidNamesAreShownReplacedButKeepTheirExactPath) {
  // The byte 0xFF cannot occur in valid UTF-8, but Linux accepts it in a file name.
  std::string raw = "bad\xFFname.txt";
  qmtest::make_file(t / raw, 3);
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // EF BF BD is U+FFFD, the replacement character. It is for display only: a path rebuilt from
  // this name would miss the file, so operations must use the path field.
  EXPECT_EQ((*listed)[0].name, "bad\xEF\xBF\xBDname.txt");
  EXPECT_EQ((*listed)[0].path.native(), (t / raw).native());
  EXPECT_EQ(fs::file_size((*listed)[0].path), 3u);
}

TEST_F(ListingTest, BackslashNamesStaySingleEntries) {
  qmtest::make_file(t / "a\\b");
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // A backslash is an ordinary character in a Linux file name, so it must not be taken for a
  // separator.
  EXPECT_EQ((*listed)[0].name, "a\\b");
  EXPECT_EQ(fs::file_size((*listed)[0].path), 0u);
}

TEST_F(ListingTest, LargeFolderListsEveryEntryInEnumerationOrder) {
  // Big enough for the metadata to be read by several threads.
  for (int i = 0; i < 4500; ++i) qmtest::make_file(t / ("f" + std::to_string(i)), static_cast<size_t>(i % 3));
  qmtest::make_file(t / ".skipped");
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  std::vector<std::string> expected;
  // A second, independent enumeration of the unchanged folder supplies the expected order; work
  // split among threads must be put back into it.
  for (const auto& e : fs::directory_iterator(t.path())) {
    std::string name = e.path().filename().native();
    if (name[0] != '.') expected.push_back(name);
  }
  ASSERT_EQ(qmtest::names_of(*listed), expected);
  for (const FileEntry& e : *listed) {
    // The number in the name gives the size: "f4499" must have 4499 % 3 = 2 bytes. A row that
    // received another file's metadata is likely to differ.
    ASSERT_EQ(e.size, static_cast<uint64_t>(std::stoi(e.name.substr(1)) % 3)) << e.name;
    ASSERT_EQ(e.path, t / e.name);
  }
}

TEST_F(ListingTest, SortedRowsOfADeepFolderKeepTheExactPathOfTheirOwnFile) {
  // Deep, and with names whose bytes a path could mangle; more rows than the
  // small-list sort takes, so the rows are moved through the sort keys.
  fs::path deep = t.path();
  // Sixty levels add 950 bytes to the path, still well below the Linux limit of 4096.
  for (int level = 0; level < 60; ++level) deep /= "level-" + std::to_string(level) + "-folder";
  fs::create_directories(deep);
  std::vector<std::string> raw = {"bad\xFFname", "new\nline", "a\\b", " lead space", "-dash", "tab\tin",
                                  "\xC3\xA9t\xC3\xA9", "\xE2\x80\xAE rtl", "x\x7Fy", "dot.", "..."};
  // Numbers are created from 29 down to 0, so creation order cannot pass for sorted order. With
  // the 11 names above this makes 41 rows.
  for (int i = 0; i < 30; ++i) raw.push_back("file" + std::to_string(29 - i) + ".txt");
  // Each file is as many bytes long as its index in raw, which serves as its identity in the
  // checks below.
  for (size_t i = 0; i < raw.size(); ++i) qmtest::make_file(deep / raw[i], i);
  auto listed = list_local_folder(deep, true);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), raw.size());
  sort_entries(*listed, SortColumn::Name, SortOrder::Asc);
  std::vector<std::string> seen;
  for (const FileEntry& e : *listed) {
    const fs::path expected_path = deep / fs::path(e.path).filename();
    // The native strings are compared byte for byte, because path equality works on components and
    // would accept a doubled separator.
    ASSERT_EQ(e.path.native(), expected_path.native());
    EXPECT_EQ(e.path, expected_path);
    const auto at = std::find(raw.begin(), raw.end(), expected_path.filename().native());
    ASSERT_NE(at, raw.end()) << e.name;
    // The size says which file the row's path reaches; the row's other
    // fields are that file's.
    const auto index = static_cast<uintmax_t>(at - raw.begin());
    EXPECT_EQ(fs::file_size(e.path), index) << e.name;
    EXPECT_EQ(e.size, index) << e.name;
    EXPECT_EQ(e.name, utf8_lossy(*at));
    seen.push_back(*at);
  }
  // Sorting both lists removes the order from the comparison, leaving only whether each file
  // appears exactly once.
  std::sort(seen.begin(), seen.end());
  std::sort(raw.begin(), raw.end());
  EXPECT_EQ(seen, raw);
  // file2.txt must stand directly before file3.txt. Plain byte order would put file20.txt to
  // file29.txt between them, so the digits have to be compared as numbers.
  EXPECT_EQ(qmtest::find_entry(*listed, "file2.txt") - listed->data() + 1,
            qmtest::find_entry(*listed, "file3.txt") - listed->data());
}

TEST_F(ListingTest, VirtualRootsNeverListTheDisk) {
  // Even a real folder spelled like a program root is not read through one.
  fs::create_directory(t / "\\ARCHIVE\\3");
  // With the temporary folder as current directory, the relative name below would reach the real
  // folder if it were handed to the system.
  qmtest::ScopedCurrentDir cwd(t.path());
  EXPECT_FALSE(list_local_folder("\\ARCHIVE\\3", true));
  // The same folder opens through its absolute path, so the refusal above depends on how the path
  // begins, not on the folder.
  EXPECT_TRUE(list_local_folder(t / "\\ARCHIVE\\3", true));
}

}  // namespace
