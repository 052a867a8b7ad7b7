/*
 * Pins the path rules of the panes: equality and hashing by component, parent, join, prefix, plain
 * names and lossy UTF-8. Two kinds of path run through the tests. In local paths only '/'
 * separates and a backslash is an ordinary name byte, while below the roots \ARCHIVE and \REMOTE
 * both characters separate. Apart from one test that creates real files, everything works on path
 * text.
 */
#include <gtest/gtest.h>

#include "entries/paths.h"
#include "pane_test_files.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

struct EqualCase {
  const char* a;
  const char* b;
  bool equal;
};

class PathEqualityTest : public ::testing::TestWithParam<EqualCase> {};

TEST_P(PathEqualityTest, ComparesByComponents) {
  const auto& c = GetParam();
  EXPECT_EQ(path_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  // Equality has to be symmetric, so each row is tried both ways round.
  EXPECT_EQ(path_equal(c.b, c.a), c.equal);
  if (c.equal) {
    // Equal paths must hash alike or a set lookup would miss them. Unequal paths may collide, so
    // nothing is asserted for them.
    EXPECT_EQ(path_hash(c.a), path_hash(c.b));
  }
  // A row's path is held as text and looked up in a selection as it is.
  const PathSet selection{fs::path(c.a)};
  EXPECT_EQ(selection.contains(PathText(c.b)), c.equal);
  EXPECT_EQ(PathSet{fs::path(c.b)}.contains(PathText(c.a)), c.equal);
}

// "/a/../b" stays different from "/b" because ".." is not resolved; if a were a symbolic link, the
// two could name different places. "\ARCHIVES" shows that a root must match as a whole component,
// not as a prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, PathEqualityTest,
    ::testing::Values(EqualCase{"/a/b", "/a/b", true}, EqualCase{"/a/b", "/a//b/", true},
                      EqualCase{"/a/./b", "/a/b", true}, EqualCase{"/a/b", "/a/B", false},
                      // '\' is part of a Linux name, never a separator
                      EqualCase{"/a\\b", "/a/b", false}, EqualCase{"/a/b\\", "/a/b", false},
                      EqualCase{"/a\\\\b", "/a\\b", false},
                      EqualCase{"a/b", "/a/b", false}, EqualCase{"/a/../b", "/b", false},
                      EqualCase{"/", "//", true}, EqualCase{"/", "", false},
                      // inside the program's own roots both separate
                      EqualCase{"\\ARCHIVE\\3\\x", "\\ARCHIVE/3/x", true},
                      EqualCase{"\\REMOTE\\sftp\\h_22", "\\REMOTE/sftp//h_22/", true},
                      EqualCase{"\\ARCHIVE\\3", "/ARCHIVE/3", false},
                      EqualCase{"\\ARCHIVE\\3", "\\ARCHIVE\\4", false},
                      EqualCase{"\\ARCHIVES\\3", "\\ARCHIVES/3", false},
                      EqualCase{"\\REMOTE\\x", "\\REMOTE\\x\\", true}),
    qmtest::case_names([](const EqualCase& c) { return std::string(c.a) + " " + c.b; }));

TEST(PathEqualityFiles, TwoDifferentFilesNeverCompareEqual) {
  qmtest::TempDir t;
  fs::create_directory(t / "a");
  qmtest::make_file(t / "a" / "b", 1);
  qmtest::make_file(t / "a\\b", 2);
  // The sizes 1 and 2 prove that the disk holds two separate files before their paths are
  // compared.
  ASSERT_EQ(fs::file_size(t / "a" / "b"), 1u);
  ASSERT_EQ(fs::file_size(t / "a\\b"), 2u);
  EXPECT_FALSE(path_equal(t / "a" / "b", t / "a\\b"));
  PathSet set{t / "a" / "b", t / "a\\b"};
  EXPECT_EQ(set.size(), 2u);
}

TEST(PathParent, LocalAndVirtual) {
  EXPECT_EQ(path_parent("/a/b/").value(), fs::path("/a"));
  EXPECT_EQ(path_parent("/a").value(), fs::path("/"));
  EXPECT_FALSE(path_parent("/").has_value());
  EXPECT_FALSE(path_parent(".").has_value());
  // The backslash belongs to the local name "a\b", so the parent is "/x" and not "/x/a".
  EXPECT_EQ(path_parent("/x/a\\b").value(), fs::path("/x"));
  EXPECT_EQ(path_parent("\\ARCHIVE\\3\\a/b").value(), fs::path("\\ARCHIVE\\3\\a"));
  EXPECT_EQ(path_parent("\\ARCHIVE\\3").value(), fs::path("\\ARCHIVE"));
  EXPECT_FALSE(path_parent("\\ARCHIVE").has_value());
}

TEST(PathJoin, UsesTheSeparatorOfThePathKind) {
  EXPECT_EQ(path_join("/a", "b").native(), "/a/b");
  EXPECT_EQ(path_join("/", "b").native(), "/b");
  EXPECT_EQ(path_join("\\ARCHIVE\\3", "b").native(), "\\ARCHIVE\\3\\b");
  // A name with a backslash must come back whole after joining it to a local path.
  EXPECT_EQ(path_last_component(path_join("/a", "x\\y")).value(), "x\\y");
}

TEST(PathPrefix, WholeComponentsOnly) {
  EXPECT_TRUE(path_starts_with("/a/b", "/a"));
  EXPECT_TRUE(path_starts_with("/a", "/a/"));
  EXPECT_FALSE(path_starts_with("/ab", "/a"));
  EXPECT_FALSE(path_starts_with("/a\\b", "/a"));
  EXPECT_TRUE(path_starts_with("\\ARCHIVE\\3\\x", "\\ARCHIVE\\3"));
  // "31" begins with "3" as text but is another component, so a bare string prefix test would be
  // wrong here.
  EXPECT_FALSE(path_starts_with("\\ARCHIVE\\31", "\\ARCHIVE\\3"));
  EXPECT_FALSE(path_starts_with("/ARCHIVE/3/x", "\\ARCHIVE\\3"));
}

TEST(PlainName, RejectsWhatCouldSplitOrClimbAPath) {
  EXPECT_TRUE(is_plain_name("a.txt"));
  EXPECT_TRUE(is_plain_name("..."));
  EXPECT_TRUE(is_plain_name(".hidden"));
  // The explicit length 3 keeps the NUL inside the string; without it the constructor would stop
  // at "x", which is a plain name.
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("a\\b"), std::string("x\0y", 3), std::string("/")})
    EXPECT_FALSE(is_plain_name(bad)) << bad;
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because "\xFFb" would be read as one longer hex escape. EF BF BD is
  // U+FFFD, the replacement character.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");                 // truncated sequence
  // Each of the three surrogate bytes is replaced separately, whereas the truncated two-byte
  // sequence above becomes a single replacement.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
