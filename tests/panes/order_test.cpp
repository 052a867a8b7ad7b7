/*
 * Checks how pane listings are ordered, from comparing two names up to sorting whole folders. A
 * shared table and a random run hold the natural comparison and the byte-wise sort keys to the
 * same answers. Later tests sort real temporary folders, and also entries built in memory, where
 * sizes and times can be chosen freely. The long-listing test uses a plain stable sort by
 * entry_sort_less as the reference for sort_entries. The last test covers two related orders that
 * follow rules of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "panes/entry_order.h"
#include "panes/local_listing.h"
#include "pane_test_files.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

struct NaturalCase {
  const char* a;
  const char* b;
  int expected;  // sign
};

// Both parameterised tests below share this fixture, so a new table row is checked against the
// comparison and against the sort keys.
class NaturalOrderTest : public ::testing::TestWithParam<NaturalCase> {};

// Reduces a result to -1, 0 or 1, because std::string::compare promises only a sign: 42 gives 1 -
// 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST_P(NaturalOrderTest, ComparesLikeAPerson) {
  const auto& c = GetParam();
  EXPECT_EQ(sign(natural_compare_ignore_case(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
  // Swapping the operands must flip the sign and leave a tie at 0; a comparison that fails this is
  // not a usable sort order.
  EXPECT_EQ(sign(natural_compare_ignore_case(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
}

// Digit runs compare by value unless a zero leads: x9 sorts before x10 because 9 < 10, but x010
// sorts before x09 because after the shared 0 the digit 1 is below 9. Spaces are skipped and case
// is folded, so an expected 0 means a tie, not equal bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, NaturalOrderTest,
    ::testing::Values(NaturalCase{"file2", "file10", -1}, NaturalCase{"img1.png", "img12.png", -1},
                      NaturalCase{"x9", "x10", -1}, NaturalCase{"10", "9", 1},
                      // a leading zero compares digit by digit from the left
                      NaturalCase{"x01", "x1", -1}, NaturalCase{"x010", "x09", -1},
                      NaturalCase{"001", "01", -1}, NaturalCase{"a05", "a5", -1},
                      NaturalCase{"a10b", "a10a", 1}, NaturalCase{"abc", "ABC", 0},
                      NaturalCase{"a b", "ab", 0}, NaturalCase{"a 10", "a10", 0},
                      NaturalCase{"a", "ab", -1}, NaturalCase{"", "a", -1}, NaturalCase{"", "", 0},
                      NaturalCase{".bashrc", "a", -1}, NaturalCase{"_x", "a", -1},
                      NaturalCase{"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},      // Été / éTÉ
                      NaturalCase{"\xC3\xA9", "f", 1},                               // by code point
                      NaturalCase{"\xC4\xB0x", "i\xCC\x87x", 0}),  // İ lowers to two
    qmtest::case_names([](const NaturalCase& c) { return std::string(c.a) + " " + c.b; }));

// Orders two names through their keys alone. The keys are compared as raw bytes, so case, spaces
// and number values must already be encoded in them.
int key_sign(const char* a, const char* b) {
  std::string ka, kb;
  append_natural_sort_key(ka, a);
  append_natural_sort_key(kb, b);
  return sign(ka.compare(kb));
}

TEST_P(NaturalOrderTest, SortKeysAgree) {
  const auto& c = GetParam();
  EXPECT_EQ(key_sign(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The keyed sort of long listings must agree with the comparison everywhere,
// including runs of zeros, spaces, case and characters that lower-case to two.
TEST(NaturalOrderKeys, AgreeWithTheComparisonOnRandomNames) {
  // Joining pieces builds the awkward cases: "0" + "07" style zero runs, digits split by a space,
  // and "i" followed by the combining dot, which ties with the lower-cased capital dotted I.
  const std::vector<std::string> pieces = {"0", "00", "1", "9", "10", "007", "a", "A", "b", " ", ".", "-",
                                           "\xC3\xA9", "\xC3\x89", "\xC4\xB0", "i", "\xCC\x87", "z", "_", "\xE2\x80\x83"};
  // The fixed seed makes a failing pair come up again on the next run.
  std::mt19937 rng(7);
  auto make = [&] {
    std::string s;
    // Zero to five pieces, so the empty name takes part as well.
    int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string a = make(), b = make();
    // None of the pieces holds a NUL, so passing c_str() to key_sign loses nothing. The assertion
    // stops at the first pair that disagrees.
    ASSERT_EQ(key_sign(a.c_str(), b.c_str()), sign(natural_compare_ignore_case(a, b))) << '"' << a << "\" vs \"" << b << '"';
  }
}

struct OrderCase {
  const char* label;
  std::vector<const char*> files;    // created in this order
  std::vector<const char*> folders;
  SortColumn column;
  SortOrder order;
  std::vector<const char*> expected;
};

class ListingOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ListingOrderTest, SortsARealFolder) {
  const auto& c = GetParam();
  qmtest::TempDir t;
  for (const char* f : c.files) qmtest::make_file(t / f);
  for (const char* d : c.folders) fs::create_directory(t / d);
  // The dot files row expects .bashrc and .Zeta back, so hidden names must be part of this
  // listing.
  auto listed = list_local_folder(t.path(), true);
  ASSERT_TRUE(listed);
  sort_entries(*listed, c.column, c.order);
  // Converted to strings so that the text is compared and not the addresses of the literals.
  std::vector<std::string> expected(c.expected.begin(), c.expected.end());
  EXPECT_EQ(qmtest::names_of(*listed), expected) << c.label;
}

// Folders lead in both directions; only the order inside each group is reversed. In the extension
// row, c has no extension and comes first among the files, then do, doc and txt, where a.txt and
// b.TXT tie on the extension and fall back to the name.
INSTANTIATE_TEST_SUITE_P(
    Table, ListingOrderTest,
    ::testing::Values(
        OrderCase{"case ignored", {"c.txt", "B.txt", "a.txt"}, {}, SortColumn::Name, SortOrder::Asc,
                  {"a.txt", "B.txt", "c.txt"}},
        OrderCase{"numbers", {"img12.png", "img2.png", "img1.png"}, {}, SortColumn::Name, SortOrder::Asc,
                  {"img1.png", "img2.png", "img12.png"}},
        OrderCase{"leading zero", {"x1", "x01"}, {}, SortColumn::Name, SortOrder::Asc, {"x01", "x1"}},
        OrderCase{"descending", {"a", "c", "b"}, {}, SortColumn::Name, SortOrder::Desc, {"c", "b", "a"}},
        OrderCase{"folders first", {"afile", "bfile"}, {"zdir", "ydir"}, SortColumn::Name, SortOrder::Asc,
                  {"ydir", "zdir", "afile", "bfile"}},
        OrderCase{"folders first in desc too", {"afile", "bfile"}, {"zdir", "ydir"}, SortColumn::Name,
                  SortOrder::Desc, {"zdir", "ydir", "bfile", "afile"}},
        OrderCase{"extension then name", {"b.TXT", "a.txt", "c", "d.doc", "e.do"}, {"f.zzz"},
                  SortColumn::Extension, SortOrder::Asc, {"f.zzz", "c", "e.do", "d.doc", "a.txt", "b.TXT"}},
        OrderCase{"dot files", {"b", ".Zeta", "a", ".bashrc"}, {}, SortColumn::Name, SortOrder::Asc,
                  {".bashrc", ".Zeta", "a", "b"}},
        OrderCase{"more than twenty (merge sort)",
                  {"f21", "f3", "f14", "f1", "f20", "f8", "f11", "f5", "f17", "f2", "f19", "f9", "f12",
                   "f6", "f16", "f4", "f10", "f18", "f7", "f13", "f15", "f22"},
                  {"d2", "d10"}, SortColumn::Name, SortOrder::Asc,
                  {"d2", "d10", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
                   "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22"}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "leading zero" becomes
      // leading_zero. The cast matters because isalnum is undefined for negative char values.
      std::string s = info.param.label;
      for (char& ch : s) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return s;
    });

// Builds an entry without touching the disk. The path is /x/ plus the name, which the size lookups
// below rely on, and the extension is left for the caller to fill in.
FileEntry row(const char* name, bool dir, uint64_t size, std::optional<FileTime> time) {
  FileEntry e;
  e.name = name;
  e.path = fs::path("/x") / name;
  e.is_dir = dir;
  e.size = size;
  e.modified = time;
  return e;
}

// Both folders carry a size of 0 themselves, so d2 can only move ahead of d1 if the lookup's 500
// is used. The files small and same tie at 10 and must keep their order in both directions.
TEST(EntryOrder, SizeUsesTheLookupForFoldersAndIsStable) {
  std::vector<FileEntry> v{row("big", false, 300, 1), row("d1", true, 0, 1), row("small", false, 10, 1),
                           row("d2", true, 0, 1), row("same", false, 10, 1)};
  FolderSizeLookup sizes = [](const fs::path& p) -> std::optional<uint64_t> {
    if (p == fs::path("/x/d1")) return 500;
    return std::nullopt;  // d2 counts as 0
  };
  sort_entries(v, SortColumn::Size, SortOrder::Asc, sizes);
  EXPECT_EQ(qmtest::names_of(v), (std::vector<std::string>{"d2", "d1", "small", "same", "big"}));
  sort_entries(v, SortColumn::Size, SortOrder::Desc, sizes);
  EXPECT_EQ(qmtest::names_of(v), (std::vector<std::string>{"d1", "d2", "big", "small", "same"}));
}

// A missing time ranks below every real one, even a negative one. If it were read as 0, none would
// land between old (-5) and new (200).
TEST(EntryOrder, MissingTimesComeFirstAscendingAndLastDescending) {
  std::vector<FileEntry> v{row("new", false, 0, 200), row("none", false, 0, std::nullopt),
                           row("old", false, 0, -5)};
  sort_entries(v, SortColumn::Modified, SortOrder::Asc);
  EXPECT_EQ(qmtest::names_of(v), (std::vector<std::string>{"none", "old", "new"}));
  sort_entries(v, SortColumn::Modified, SortOrder::Desc);
  EXPECT_EQ(qmtest::names_of(v), (std::vector<std::string>{"new", "old", "none"}));
}

TEST(EntryOrder, ModifiedOrderOfRealFiles) {
  qmtest::TempDir t;
  auto base = fs::file_time_type::clock::now();
  // The files are created in an order that is not the expected one, and times 100 seconds apart
  // stay distinct even on a file system with coarse timestamps.
  const char* names[] = {"middle", "oldest", "newest"};
  int offsets[] = {0, -100, 100};
  for (int i = 0; i < 3; ++i) {
    qmtest::make_file(t / names[i]);
    fs::last_write_time(t / names[i], base + std::chrono::seconds(offsets[i]));
  }
  auto listed = list_local_folder(t.path(), false);
  ASSERT_TRUE(listed);
  sort_entries(*listed, SortColumn::Modified, SortOrder::Asc);
  EXPECT_EQ(qmtest::names_of(*listed), (std::vector<std::string>{"oldest", "middle", "newest"}));
}

// Long listings take a keyed path; it must give exactly the stable sort by
// entry_sort_less, for every column and order.
TEST(EntryOrder, LongListingsSortExactlyLikeTheComparison) {
  std::mt19937 rng(11);
  const char* stems[] = {"a", "B", "file", "File", "x0", "x00", "img", " img", "\xC3\xA9t\xC3\xA9", "z"};
  const char* exts[] = {"", "txt", "TXT", "tx", "jpg", "a"};
  std::vector<FileEntry> base;
  // With 300 rows and few distinct sizes, times and extensions, ties are common, which is where a
  // sort that is not stable would differ.
  for (int i = 0; i < 300; ++i) {
    std::string name = stems[rng() % 10] + std::to_string(rng() % 40);
    std::string ext = exts[rng() % 6];
    if (!ext.empty()) name += "." + ext;
    bool dir = rng() % 5 == 0;
    std::optional<FileTime> time;
    // About a quarter of the rows get no time; the rest get -3 to 3, so zero and negative times
    // occur too.
    if (rng() % 4) time = static_cast<FileTime>(rng() % 7) - 3;
    FileEntry e = row(name.c_str(), dir, dir ? 0 : rng() % 5, time);
    e.extension = dir ? "" : name_extension(name);
    base.push_back(std::move(e));
  }
  // The answer depends only on the path, so both sorts see the same sizes: /x/a5 has 5 characters
  // and gives 5 % 4 = 1, while /x/a12 has 6 and gives no size.
  FolderSizeLookup sizes = [](const fs::path& p) -> std::optional<uint64_t> {
    if (p.native().size() % 3 == 0) return std::nullopt;
    return p.native().size() % 4;
  };
  for (SortColumn column : {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified}) {
    for (SortOrder order : {SortOrder::Asc, SortOrder::Desc}) {
      std::vector<FileEntry> expected = base, got = base;
      std::stable_sort(expected.begin(), expected.end(), [&](const FileEntry& a, const FileEntry& b) {
        return entry_sort_less(true, column, sizes, order, a, b);
      });
      sort_entries(got, column, order, sizes);
      std::vector<std::string> want, have;
      for (size_t i = 0; i < expected.size(); ++i) {
        // Names can repeat, so the size is added to tell two rows of the same name apart when
        // their order is compared.
        want.push_back(expected[i].name + "@" + std::to_string(expected[i].size));
        have.push_back(got[i].name + "@" + std::to_string(got[i].size));
      }
      EXPECT_EQ(have, want) << "column " << int(column) << " order " << int(order);
    }
  }
}

TEST(RelatedOrders, WalkItemsByRawBytesAndPagesByRelativeNaturalPath) {
  // B is byte 0x42 and a is 0x61, so the capital comes first, unlike in the natural order.
  EXPECT_TRUE(walk_item_name_less("/r/B", "/r/a"));  // case-sensitive bytes
  EXPECT_TRUE(walk_item_name_less("/r/a", "/r/ab"));
  // A name is never less than itself, which the standard sorts require of a comparison.
  EXPECT_FALSE(walk_item_name_less("/r/a", "/r/a"));
  // The folder decides before the page: ch2 is below ch10, although p10 is above p1.
  EXPECT_TRUE(relative_path_natural_less("/r", "/r/ch2/p10.png", "/r/ch10/p1.png"));
  EXPECT_TRUE(relative_path_natural_less("/r", "/r/P2.png", "/r/p10.png"));
}

}  // namespace
