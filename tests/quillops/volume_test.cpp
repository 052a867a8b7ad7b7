/*
 * Checks that mountinfo text becomes mount points with device numbers, and that a path, existing
 * or not, is mapped to the mount point it lies on.
 */
#include "quillops/volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "ops_test_util.h"
#include "quillops/operation.h"
#include "temp_dir.h"

using namespace quillops;

TEST(Mountinfo, ParsesDevicesAndEscapedMountPoints) {
  const char* text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 22 0:45 / /media/my\\040usb\\134x rw - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "36 22 259:3 /sub /mnt/tab\\011here rw - btrfs /dev/nvme0n1p3 rw";
  auto entries = parse_mountinfo(text);
  // Four lines give three entries: the malformed one is skipped and the last counts without a
  // newline. Octal escapes are decoded, so \040 becomes a space, \134 a backslash and \011 a tab.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[0].dev, makedev(8, 1));
  EXPECT_EQ(entries[1].mount_point, "/media/my usb\\x");
  EXPECT_EQ(entries[1].dev, makedev(0, 45));
  EXPECT_EQ(entries[2].mount_point, "/mnt/tab\there");
  EXPECT_EQ(entries[2].dev, makedev(259, 3));
}

TEST(PathVolumePrefix, RelativePathsHaveNoKey) {
  EXPECT_FALSE(path_volume_prefix(""));
  EXPECT_FALSE(path_volume_prefix("docs/file.txt"));
  EXPECT_FALSE(path_volume_prefix("."));
  EXPECT_EQ(path_volume_prefix("/"), "/");
}

TEST(PathVolumePrefix, MountPointOfTheNearestExistingAncestor) {
  qmtest::TempDir tmp;
  auto base = path_volume_prefix(tmp.path());
  ASSERT_TRUE(base);
  // Paths that do not exist yet take the key of the folder that would hold them.
  EXPECT_EQ(path_volume_prefix(tmp / "not/yet/there.txt"), base);

  opstest::TmpfsMount disk("1m");
  QM_REQUIRE_TMPFS(disk);
  EXPECT_EQ(path_volume_prefix(disk.path()), disk.path().string());
  EXPECT_EQ(path_volume_prefix(disk.path() / "new/sub/file"), disk.path().string());
  // new does not exist, so the file system cannot resolve the ".." after it; the key must still be
  // the mount's.
  EXPECT_EQ(path_volume_prefix(disk.path() / "new/../x"), disk.path().string());
  EXPECT_NE(path_volume_prefix(disk.path()), base);
  // A link into the mount leads to the mount's key.
  std::filesystem::create_directory_symlink(disk.path(), tmp / "link");
  EXPECT_EQ(path_volume_prefix(tmp / "link/file"), disk.path().string());
  // The mount begins at its own folder, so the parent still belongs to the surrounding file
  // system.
  EXPECT_EQ(path_volume_prefix(disk.path().parent_path()), base);
}
