// The never-replacing rename, with the flag and through the way taken where
// the file system lacks it, against real files.
#include "quillops/rename_noreplace.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include "ops_test_util.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmtest::read_file;
using qmtest::write_file;

using Rename = std::function<int(const fs::path&, const fs::path&)>;

// One way of doing the rename; `name` becomes the end of the test's name.
struct Way {
  const char* name;
  Rename rename;
};

// Both ways are brought to one form, 0 for success or an errno value, so the same expectations
// hold for each.
const Way kWays[] = {
    {"with_flag", [](const fs::path& a, const fs::path& b) { return quillops::rename_no_replace(a, b).value(); }},
    {"without_flag",
     [](const fs::path& a, const fs::path& b) {
       return quillops::rename_no_replace_without_flag_at(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str());
     }},
};

class RenameNoReplace : public ::testing::TestWithParam<Way> {
 protected:
  // Takes names relative to the test's own folder and runs them through the way under test.
  int rename(const fs::path& a, const fs::path& b) { return GetParam().rename(dir / a, dir / b); }
  qmtest::TempDir dir;
};

TEST_P(RenameNoReplace, MovesAFileToAFreeName) {
  write_file(dir / "a", "A");
  EXPECT_EQ(rename("a", "c"), 0);
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(read_file(dir / "c"), "A");
}

// Each target would be treated differently by a plain rename: "b" would be replaced by a file,
// "empty" would give way to a folder, and "dangling" looks absent to a check that follows links.
// Both sources can be tried on all three targets because a refused rename leaves them in place.
TEST_P(RenameNoReplace, RefusesAnyExistingTargetAndTouchesNeither) {
  write_file(dir / "a", "A");
  fs::create_directory(dir / "folder");
  write_file(dir / "b", "B");
  fs::create_directory(dir / "empty");
  fs::create_symlink("nowhere", dir / "dangling");
  for (const char* target : {"b", "empty", "dangling"}) {
    EXPECT_EQ(rename("a", target), EEXIST) << target;
    EXPECT_EQ(rename("folder", target), EEXIST) << target;
  }
  EXPECT_EQ(read_file(dir / "a"), "A");
  EXPECT_EQ(read_file(dir / "b"), "B");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
  EXPECT_EQ(fs::read_symlink(dir / "dangling"), "nowhere");
}

TEST_P(RenameNoReplace, MovesAFolderWithItsContent) {
  fs::create_directory(dir / "folder");
  write_file(dir / "folder" / "inside", "x");
  EXPECT_EQ(rename("folder", "moved"), 0);
  EXPECT_FALSE(fs::exists(dir / "folder"));
  EXPECT_EQ(read_file(dir / "moved" / "inside"), "x");
}

TEST_P(RenameNoReplace, MovesALinkItselfNotWhatItPointsTo) {
  write_file(dir / "target", "T");
  fs::create_symlink("target", dir / "link");
  fs::create_symlink("nowhere", dir / "dangling");
  EXPECT_EQ(rename("link", "link2"), 0);
  EXPECT_EQ(rename("dangling", "dangling2"), 0);
  EXPECT_EQ(fs::read_symlink(dir / "link2"), "target");
  EXPECT_EQ(fs::read_symlink(dir / "dangling2"), "nowhere");
  // symlink_status() looks at the link itself. A plain exists() follows it and would report
  // "dangling" as gone even if the old link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dangling")));
  EXPECT_EQ(read_file(dir / "target"), "T");
}

TEST_P(RenameNoReplace, AMissingSourceSaysSo) {
  EXPECT_EQ(rename("missing", "d"), ENOENT);
  // A failed rename must not leave anything under the new name, not even a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "d")));
}

// Runs each test above once per entry of kWays, with names ending in "/with_flag" or
// "/without_flag".
INSTANTIATE_TEST_SUITE_P(Ways, RenameNoReplace, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenameNoReplaceWithoutFlag, AnOldNameThatCannotGoLeavesNoSecondName) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "kept");
  fs::create_directory(dir / "out");
  write_file(dir / "kept" / "a", "A");
  // An append-only folder lets a link to its file be made but the file's name
  // in it never be removed, also for root.
  if (!opstest::set_inode_flag(dir / "kept", FS_APPEND_FL, true)) GTEST_SKIP() << "no append-only folders on this file system";
  // The new name is in another folder, without the flag, so only the removal of the old name can
  // be refused.
  int err = quillops::rename_no_replace_without_flag_at(AT_FDCWD, (dir / "kept" / "a").c_str(), AT_FDCWD,
                                                        (dir / "out" / "a").c_str());
  // Cleared before the checks, so that the file can be removed again with the temporary folder
  // whatever they find.
  opstest::set_inode_flag(dir / "kept", FS_APPEND_FL, false);
  // The caller gets the error of the failed removal, and the new name made on the way has been
  // taken back.
  EXPECT_EQ(err, EPERM);
  EXPECT_EQ(read_file(dir / "kept" / "a"), "A");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "a")));
}

}  // namespace
