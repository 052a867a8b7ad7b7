// The disk usage scan at its limits: mounts inside the scanned folder (a
// folder bound inside itself among them), folders deeper
// than the scan holds open, the first and last of the progress counts, and
// index paths past the tree's ends.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "disk_usage/disk_scan.h"
#include "scoped_mount.h"
#include "temp_dir.h"

using namespace quillmoor;

namespace disk_bounds {

DiskNode scan_now(const fs::path& root) {
  auto [sender, receiver] = quillops::channel<DiskScanEvent>();
  std::atomic<bool> cancel{false};
  DiskScanCounters counters;
  return scan_disk_usage(root, sender, counters, cancel);
}

void put(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

const DiskNode* child_named(const DiskNode& node, std::string_view name) {
  for (const DiskNode& c : node.children)
    if (c.name == name) return &c;
  return nullptr;
}


// The root of another mount inside the scanned folder is a leaf, as a link
// to a folder is: not entered, size 0, counted as one file. Each case mounts
// something that holds bytes (or, bound inside itself, would never end).
struct MountCase {
  const char* label;
  const char* source;  // nullptr: the scanned folder itself
  const char* type;
  unsigned long flags;
  const char* data;
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.label; }

class MountInside : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountInside, IsALeafOfSizeZeroThatCountsAsOneFile) {
  const MountCase& c = GetParam();
  qmtest::TempDir dir;
  put(dir / "here.bin", std::string(100, 'h'));
  put(dir / "sub/also.bin", std::string(10, 'a'));
  const std::string source = c.source ? c.source : dir.path().native();
  qmtest::ScopedMount mount(source.c_str(), dir / "sub/mnt", c.type, c.flags, c.data);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  if (std::string_view(c.label) == "tmpfs") put(dir / "sub/mnt/big.bin", std::string(5000, 'b'));

  auto [sender, receiver] = quillops::channel<DiskScanEvent>();
  std::atomic<bool> cancel{false};
  DiskScanCounters counters;
  const DiskNode root = scan_disk_usage(dir.path(), sender, counters, cancel);
  EXPECT_EQ(root.size, 110u);
  EXPECT_EQ(counters.files, 3u);  // here.bin, also.bin and the mount
  EXPECT_EQ(counters.bytes, 110u);
  const DiskNode* sub = child_named(root, "sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->size, 10u);
  const DiskNode* mnt = child_named(*sub, "mnt");
  ASSERT_TRUE(mnt);
  EXPECT_FALSE(mnt->is_dir);
  EXPECT_EQ(mnt->size, 0u);
  EXPECT_TRUE(mnt->children.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DiskScanBounds, MountInside,
    ::testing::Values(MountCase{"tmpfs", "tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, "size=4m"},
                      MountCase{"bound_inside_itself", nullptr, nullptr, MS_BIND, nullptr},
                      MountCase{"proc", "proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder of the same file system is entered as before: only mounts stop
// the walk.
TEST(DiskScanBounds, AnOrdinaryFolderBesideAMountIsEntered) {
  qmtest::TempDir dir;
  put(dir / "plain/deeper/x.bin", std::string(7, 'x'));
  qmtest::ScopedMount tmpfs("tmpfs", dir / "mnt", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
  const DiskNode root = scan_now(dir.path());
  const DiskNode* plain = child_named(root, "plain");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->is_dir);
  EXPECT_EQ(plain->size, 7u);
  EXPECT_EQ(disk_tree_count(*plain), 3u);
}

// Folders past the ones held open are reached by their path: files at every
// depth around that limit still count.
TEST(DiskScanBounds, FilesAroundTheOpenFolderDepthAllCount) {
  qmtest::TempDir dir;
  fs::path p = dir.path();
  uint64_t expected = 0;
  for (size_t depth = 1; depth <= 70; ++depth) {
    p /= "d";
    if (depth == 1 || (depth >= 62 && depth <= 67) || depth == 70) {
      put(p / "f", std::string(depth, 'x'));
      expected += depth;
    }
  }
  fs::create_directories(p);
  const DiskNode root = scan_now(dir.path());
  EXPECT_EQ(root.size, expected);
  // Down the chain, each folder holds what lies below it.
  const DiskNode* node = &root;
  uint64_t below = expected;
  for (size_t depth = 1; depth <= 70; ++depth) {
    node = child_named(*node, "d");
    ASSERT_TRUE(node) << "depth " << depth;
    EXPECT_EQ(node->size, below) << "depth " << depth;
    if (const DiskNode* f = child_named(*node, "f")) {
      EXPECT_EQ(f->size, depth);
      below -= depth;
    }
  }
  EXPECT_EQ(below, 0u);
}

TEST(DiskScanBounds, IndexPathsStopAtTheLastChild) {
  qmtest::TempDir dir;
  put(dir / "a", "aaa");
  put(dir / "b", "bb");
  const DiskNode root = scan_now(dir.path());
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(&disk_node_at(root, {}), &root);
  EXPECT_EQ(disk_node_at(root, {0}).name, "a");
  EXPECT_EQ(disk_node_at(root, {1}).name, "b");
  EXPECT_EQ(&disk_node_at(root, {2}), &root);
  EXPECT_EQ(&disk_node_at(root, {1, 0}), &root.children[1]);
}

}  // namespace disk_bounds
