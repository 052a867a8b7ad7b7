/*
 * Deletes real trees for good and checks both what goes and what must stay. The fixture puts a
 * precious file outside the trees under test, and tests that plant a link or a mount leading to it
 * verify afterwards that it survived. Further tests cover paths beyond the system's length limit
 * and the text that reports entries left in place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quillops/delete.h"
#include "library_language.h"
#include "temp_dir.h"
#include "trash_test_util.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::write_file;

namespace {

class PermanentDelete : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    fs::create_directories(root_ / "outside" / "deep");
    write_file(root_ / "outside" / "deep" / "precious", "keep me");
  }
  void expect_outside_intact() { EXPECT_EQ(read_file(root_ / "outside" / "deep" / "precious"), "keep me"); }

  qmtest::TempDir tmp_;
  fs::path root_;
};

}  // namespace

TEST_F(PermanentDelete, FolderTreeGoesButLinksInsideAreNotFollowed) {
  fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b");
  write_file(tree / "a" / "b" / "f", "x");
  write_file(tree / "top", "y");
  fs::create_directory_symlink(root_ / "outside", tree / "a" / "to_outside");
  fs::create_symlink(root_ / "outside" / "deep" / "precious", tree / "file_link");
  ASSERT_TRUE(delete_path_permanently(tree));
  // symlink_status looks at the entry itself, so a leftover link would be noticed even if its
  // target had gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  expect_outside_intact();
}

TEST_F(PermanentDelete, LinkToAFolderRemovesTheLinkOnlyEvenWithTrailingSlash) {
  fs::create_directory_symlink(root_ / "outside", root_ / "link1");
  fs::create_directory_symlink(root_ / "outside", root_ / "link2");
  ASSERT_TRUE(delete_path_permanently(root_ / "link1"));
  // With a trailing slash the system resolves the link to the folder behind it, so a removal that
  // passed the path on unchanged would act on the target.
  ASSERT_TRUE(delete_path_permanently(root_ / "link2/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link1")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link2")));
  expect_outside_intact();
}

TEST_F(PermanentDelete, MissingPathGivesTheSystemText) {
  auto r = delete_path_permanently(root_ / "nothing here");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST_F(PermanentDelete, TreeDeeperThanPathMaxIsRemoved) {
  const std::string name(60, 'd');
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level adds 61 bytes, 60 for the name and one slash, so 120 levels give 7320, beyond
  // Linux's PATH_MAX of 4096. No single path could create this, hence the steps relative to an
  // open folder.
  for (int level = 0; level < 120; ++level) {  // about 7300 bytes of path
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    // Only the current folder stays open, so the depth does not use up file descriptors.
    fd = next;
  }
  int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  ASSERT_TRUE(delete_path_permanently(root_ / name));
  EXPECT_FALSE(fs::exists(root_ / name));
}

TEST_F(PermanentDelete, WhatCannotBeRemovedIsListedAndTheRestGoes) {
  fs::path tree = root_ / "tree";
  fs::create_directories(tree / "ro");
  fs::create_directories(tree / "free" / "sub");
  write_file(tree / "free" / "sub" / "x", "x");
  for (int i = 0; i < 7; ++i) write_file(tree / "ro" / ("f" + std::to_string(i)), "f");
  // Removing an entry needs write permission on its folder, so mode 0555 on the parent protects
  // all seven files whatever their own modes are.
  fs::permissions(tree / "ro", fs::perms(0555));
  trashtest::PermissionsApply perms;
  ASSERT_TRUE(perms.ok());
  auto r = delete_path_permanently(tree);
  ASSERT_FALSE(r);
  // Finding the text at position 0 is a prefix test. The French wording applies because no
  // language is set here.
  EXPECT_EQ(r.error().rfind("Laisse en place : ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find((tree / "ro").string() + "/f"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find(": Permission denied"), std::string::npos) << r.error();
  // Of the seven refused files five are named and the other two only counted.
  EXPECT_NE(r.error().find("(+2)"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(tree / "free"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tree / "ro"), fs::directory_iterator()), 7);
}

TEST_F(PermanentDelete, BindMountOfTheSameFileSystemInsideIsNotEntered) {
  fs::path tree = root_ / "tree";
  fs::create_directories(tree);
  write_file(tree / "plain", "p");
  // A bind mount from the same file system has the same device number as the tree around it, so
  // comparing device numbers alone would not reveal it.
  trashtest::BindMount bind(root_ / "outside", tree / "view");
  if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount (needs root): mount inside a tree not tested";
  // The lambda limits the English setting to this one call, while its result remains for the
  // checks.
  auto r = [&] {
    qmtest::ScopedLibraryLanguage language(1);
    return delete_path_permanently(tree);
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Left in place: " + (tree / "view").string() + " (another file system, not entered)");
  expect_outside_intact();
  // The refused mount does not stop the deletion of its neighbours.
  EXPECT_FALSE(fs::exists(tree / "plain"));
}
