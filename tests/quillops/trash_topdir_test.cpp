// Trashing on a second file system: the trash lives at the top of that file
// system, never in the home trash, and nothing is ever copied across.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quillops/delete.h"
#include "quillops/trash.h"
#include "temp_dir.h"
#include "trash_test_util.h"
#include "case_names.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::write_file;

namespace {

using trashtest::mode_of;

// Puts a tmpfs inside the isolated home, so sub/f.txt lies on another device than the home trash.
// Without the right to mount, the tests are skipped rather than failed.
class OtherFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    fs::path dir = home_.root() / "mnt";
    mount_ = std::make_unique<trashtest::TmpfsMount>(dir);
    if (!mount_->mounted())
      GTEST_SKIP() << "cannot mount a tmpfs (" << mount_->error()
                   << "; needs root): trashing on a second file system is not tested here";
    // The links in the path are resolved because the tests compare ids and folders with top_ by
    // their exact text.
    top_ = fs::canonical(dir);
    uid_ = std::to_string(getuid());
    fs::create_directories(top_ / "sub");
    write_file(top_ / "sub" / "f.txt", "on tmpfs");
  }
  // The unmount has to come before home_ removes the tree that holds the mount point.
  void TearDown() override { mount_.reset(); }

  qmtest::IsolatedHome home_;
  std::unique_ptr<trashtest::TmpfsMount> mount_;
  fs::path top_;
  std::string uid_;
};

}  // namespace

TEST_F(OtherFileSystem, PrivateTopdirTrashWithRelativePathThenListedAndRestored) {
  auto id = move_to_trash(top_ / "sub" / "f.txt");
  ASSERT_TRUE(id) << id.error();
  fs::path trash = top_ / (".Trash-" + uid_);
  EXPECT_EQ(*id, (trash / "info" / "f.txt.trashinfo").string());
  EXPECT_EQ(mode_of(trash), 0700u);
  EXPECT_EQ(read_file(trash / "files" / "f.txt"), "on tmpfs");
  // rfind at position 0 tests for a prefix: the path is written relative to the top of the file
  // system, and the date after it changes from run to run.
  EXPECT_EQ(read_file(*id).rfind("[Trash Info]\nPath=sub/f.txt\nDeletionDate=", 0), 0u) << read_file(*id);
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"));

  auto entries = trashtest::trash_entries_for(top_ / "sub" / "f.txt");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, *id);
  EXPECT_EQ(entries[0].original_parent, top_ / "sub");
  // With sub gone as well, the restore has to create the original folder again before it can put
  // the file back.
  fs::remove_all(top_ / "sub");
  auto back = restore_from_trash(entries[0]);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(read_file(top_ / "sub" / "f.txt"), "on tmpfs");
  EXPECT_FALSE(fs::exists(*id));
}

namespace {

struct SharedTrashCase {
  const char* name;
  void (*make)(const fs::path& top);
  bool shared_used;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const SharedTrashCase& c, std::ostream* os) { *os << c.name; }

class SharedTrash : public OtherFileSystem, public testing::WithParamInterface<SharedTrashCase> {};

}  // namespace

TEST_P(SharedTrash, UsedOnlyWhenRealStickyFolder) {
  GetParam().make(top_);
  auto id = move_to_trash(top_ / "sub" / "f.txt");
  ASSERT_TRUE(id) << id.error();
  // For user id 1000 the choice is between .Trash/1000 and .Trash-1000, both at the top of the
  // mount.
  fs::path expected = GetParam().shared_used ? top_ / ".Trash" / uid_ : top_ / (".Trash-" + uid_);
  EXPECT_EQ(*id, (expected / "info" / "f.txt.trashinfo").string());
  EXPECT_EQ(read_file(expected / "files" / "f.txt"), "on tmpfs");
  EXPECT_EQ(trashtest::trash_entries_for(top_ / "sub" / "f.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedTrash,
    testing::Values(
        SharedTrashCase{"sticky_folder",
                        [](const fs::path& top) {
                          fs::create_directory(top / ".Trash");
                          // The mode is set in a second step since creating a folder applies the
                          // umask: 022 would leave 0755.
                          fs::permissions(top / ".Trash", fs::perms(01777));
                        },
                        true},
        SharedTrashCase{"not_sticky",
                        [](const fs::path& top) {
                          fs::create_directory(top / ".Trash");
                          fs::permissions(top / ".Trash", fs::perms(0777));
                        },
                        false},
        SharedTrashCase{"link_to_sticky_folder",
                        [](const fs::path& top) {
                          // The target alone would qualify, being a real sticky folder, so what
                          // rules it out is the link.
                          fs::create_directory(top / "elsewhere");
                          fs::permissions(top / "elsewhere", fs::perms(01777));
                          fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
                        },
                        false},
        SharedTrashCase{"absent", [](const fs::path&) {}, false}),
    qmtest::case_names([](const SharedTrashCase& c) { return c.name; }));

TEST_F(OtherFileSystem, NoUsableTrashThereIsARefusalNotACopy) {
  // A plain file takes the name the private trash folder needs, and no .Trash exists, so neither
  // place can be used.
  write_file(top_ / (".Trash-" + uid_), "blocks the private trash");
  auto refused = move_to_trash(top_ / "sub" / "f.txt");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(".Trash-" + uid_), std::string::npos) << refused.error();
  EXPECT_EQ(read_file(top_ / "sub" / "f.txt"), "on tmpfs");
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"));
}

TEST_F(OtherFileSystem, PermanentDeleteOfAFolderLeavesAMountInsideAlone) {
  // Mount point inside the tree: the tmpfs is mounted at root/mnt, so delete
  // a tree that holds the mount by bind-mounting it into the tree.
  fs::path tree = home_.root() / "tree";
  fs::create_directories(tree / "keep");
  write_file(tree / "plain.txt", "p");
  // Destroyed when the test body ends, so this second view is unmounted before TearDown takes the
  // tmpfs away.
  trashtest::BindMount inner(top_, tree / "keep" / "vol");
  ASSERT_TRUE(inner.mounted());
  auto removed = delete_path_permanently(tree);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find((tree / "keep" / "vol").string()), std::string::npos) << removed.error();
  EXPECT_EQ(read_file(top_ / "sub" / "f.txt"), "on tmpfs");
  EXPECT_EQ(read_file(tree / "keep" / "vol" / "sub" / "f.txt"), "on tmpfs");
  // The removal is not undone when it meets the mount: siblings outside it are gone although the
  // call reports an error.
  EXPECT_FALSE(fs::exists(tree / "plain.txt"));
}

TEST_F(OtherFileSystem, PermanentDeleteOfAMountPointItselfEmptiesNothing) {
  auto removed = delete_path_permanently(top_);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find(top_.string()), std::string::npos) << removed.error();
  EXPECT_EQ(read_file(top_ / "sub" / "f.txt"), "on tmpfs");
}
