// The writer below an extraction's destination on its own: whatever parts it
// is handed (the name checks above it may have missed something), it never
// creates, opens or replaces anything outside the destination folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/archive_kind.h"
#include "archive/archive_safe_write.h"
#include "archive_test_support.h"
#include "temp_dir.h"

using namespace quillmoor;
using archtest::snapshot;
namespace fs = std::filesystem;

namespace {

struct PartsCase {
  const char* what;
  RelativeParts parts;
};
// GoogleTest finds this by argument lookup and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.what; }


// t/dest is the destination; t/outside and t itself must never change.
class DestinationTreeFixture : public ::testing::Test {
 protected:
  // The file t/x sits where a path climbing one level out of dest would land, so several of the
  // cases below have a real victim to overwrite.
  void SetUp() override {
    fs::create_directories(t_ / "dest/inner");
    fs::create_directories(t_ / "outside");
    qmtest::write_file(t_ / "outside/keep.txt", "keep");
    qmtest::write_file(t_ / "x", "beside the destination");
  }
  qmtest::TempDir t_;
};

class DestinationTreeRefuses : public DestinationTreeFixture, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(DestinationTreeRefuses, NamesThatAreNotOnePlainComponentEach) {
  const RelativeParts& parts = GetParam().parts;
  auto tree = DestinationTree::open(t_ / "dest", false);
  ASSERT_TRUE(tree) << tree.error();
  // Taken of the whole of t after open, so the later comparison covers dest, its neighbours and t
  // itself, and shows only what make_dirs and create_file did.
  const auto before = snapshot(t_.path());

  auto dirs = tree->make_dirs(parts);
  ASSERT_FALSE(dirs) << "make_dirs accepted it";
  EXPECT_EQ(dirs.error(), text_unsafe_entry_path());
  auto file = tree->create_file(parts);
  ASSERT_FALSE(file) << "create_file accepted it";
  EXPECT_EQ(file.error(), text_unsafe_entry_path());
  // Nothing made, replaced or emptied anywhere, not even the folders before
  // the bad part.
  EXPECT_EQ(snapshot(t_.path()), before);
  EXPECT_EQ(qmtest::read_file(t_ / "x"), "beside the destination");
}

// Joined naively, {"inner", "..", "..", "x"} goes from dest to dest/inner, back to dest, up to t
// and ends at t/x. In the last case the first part is four bytes long, but a C string made from it
// stops at the NUL and reads "..", which again leads to t/x. The explicit length keeps the bytes
// after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Parts, DestinationTreeRefuses,
    ::testing::Values(PartsCase{"parent", {".."}}, PartsCase{"parent_then_name", {"..", "x"}},
                      PartsCase{"parent_then_outside", {"..", "outside", "keep.txt"}},
                      PartsCase{"climbs_back_out", {"inner", "..", "..", "x"}},
                      PartsCase{"ends_in_parent", {"inner", ".."}}, PartsCase{"dot", {"inner", "."}},
                      PartsCase{"empty_part", {"inner", "", "x"}}, PartsCase{"slash_inside", {"inner/../../x"}},
                      PartsCase{"absolute_part", {"/tmp"}},
                      PartsCase{"nul_cuts_to_parent", {std::string("..\0x", 4), "x"}}),
    [](const auto& info) { return std::string(info.param.what); });

class DestinationTreeWrites : public DestinationTreeFixture {};

TEST_F(DestinationTreeWrites, MakesFoldersAndFilesBelowTheDestination) {
  // Neither new nor new/dest exists yet; passing true lets open create them, where the other tests
  // pass false for a folder that is already there.
  auto tree = DestinationTree::open(t_ / "new/dest", true);
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_TRUE(tree->make_dirs(RelativeParts{"a", "b"}));
  // Folder a exists from the call before but a/c does not, so create_file has to make the missing
  // parent itself.
  auto fd = tree->create_file(RelativeParts{"a", "c", "f.txt"});
  ASSERT_TRUE(fd) << fd.error();
  ASSERT_EQ(::write(fd->fd(), "data", 4), 4);
  ASSERT_TRUE(fd->commit());
  EXPECT_EQ(snapshot(t_ / "new/dest"),
            (std::map<std::string, std::string>{{"a", "D"}, {"a/b", "D"}, {"a/c", "D"}, {"a/c/f.txt", "F:data"}}));
}

TEST_F(DestinationTreeWrites, LinksOnTheWayAreRefusedAndALinkInPlaceIsReplacedNotFollowed) {
  // Link targets resolve from the folder holding the link, so both lead from dest to the real
  // t/outside.
  fs::create_directory_symlink("../outside", t_ / "dest/via");
  fs::create_symlink("../outside/keep.txt", t_ / "dest/last");
  auto tree = DestinationTree::open(t_ / "dest", false);
  ASSERT_TRUE(tree);
  const auto outside = snapshot(t_ / "outside");
  auto through = tree->create_file(RelativeParts{"via", "planted.txt"});
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), text_symlink_refused());
  EXPECT_EQ(tree->make_dirs(RelativeParts{"via", "d"}).error(), text_symlink_refused());
  // Here the link is the last part rather than a folder on the way: it is replaced by a regular
  // file, and keep.txt behind it must keep its content.
  auto over = tree->create_file(RelativeParts{"last"});
  ASSERT_TRUE(over) << over.error();
  ASSERT_EQ(::write(over->fd(), "new", 3), 3);
  ASSERT_TRUE(over->commit());
  EXPECT_EQ(snapshot(t_ / "outside"), outside);
  EXPECT_FALSE(fs::is_symlink(t_ / "dest/last"));
  EXPECT_EQ(qmtest::read_file(t_ / "dest/last"), "new");
}

}  // namespace
