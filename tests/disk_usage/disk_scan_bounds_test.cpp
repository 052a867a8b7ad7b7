// The disk usage scan at its limits: another file system mounted inside the
// scanned folder, folders deeper than the scan holds open, the first and
// last of the progress counts, and index paths past the tree's ends.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "disk_usage/disk_scan.h"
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

// A tmpfs on a folder for the life of the object; `mounted` says whether the
// system let it be made.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    if (::geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
    } else if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
      why_ = std::string("mount refused: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(DiskScanBounds, AFileSystemMountedInsideIsAnEmptyFolder) {
  qmtest::TempDir dir;
  put(dir / "here.bin", std::string(100, 'h'));
  put(dir / "sub/also.bin", std::string(10, 'a'));
  {
    ScopedTmpfs tmpfs(dir / "sub/mnt");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
    put(dir / "sub/mnt/big.bin", std::string(5000, 'b'));
    fs::create_directories(dir / "sub/mnt/deeper");
    put(dir / "sub/mnt/deeper/x.bin", std::string(7, 'x'));

    const DiskNode root = scan_now(dir.path());
    EXPECT_EQ(root.size, 110u);
    const DiskNode* sub = child_named(root, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->size, 10u);
    const DiskNode* mnt = child_named(*sub, "mnt");
    ASSERT_TRUE(mnt);
    EXPECT_TRUE(mnt->is_dir);
    EXPECT_EQ(mnt->size, 0u);
    EXPECT_TRUE(mnt->children.empty());

    // Scanned from its own root, the mounted file system is measured.
    const DiskNode inside = scan_now(dir / "sub/mnt");
    EXPECT_EQ(inside.size, 5007u);
    EXPECT_EQ(disk_tree_count(inside), 4u);
  }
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
