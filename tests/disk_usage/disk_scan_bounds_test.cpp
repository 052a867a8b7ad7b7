// The disk usage scan at its limits: other file systems mounted inside the
// scanned folder (a folder bound inside itself among them), folders deeper
// than the scan holds open, the first and last of the progress counts, and
// index paths past the tree's ends.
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

// A mount on a folder for the life of the object; `mounted` says whether the
// system let it be made.
class ScopedMount {
 public:
  ScopedMount(const char* source, const fs::path& at, const char* type, unsigned long flags, const char* data)
      : at_(at) {
    fs::create_directories(at);
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
    } else if (::mount(source, at.c_str(), type, flags, data) != 0) {
      why_ = std::string("mount refused: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(DiskScanBounds, AFileSystemMountedInsideIsMeasured) {
  qmtest::TempDir dir;
  put(dir / "here.bin", std::string(100, 'h'));
  put(dir / "sub/also.bin", std::string(10, 'a'));
  {
    ScopedMount tmpfs("tmpfs", dir / "sub/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "size=4m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
    put(dir / "sub/mnt/big.bin", std::string(5000, 'b'));
    fs::create_directories(dir / "sub/mnt/deeper");
    put(dir / "sub/mnt/deeper/x.bin", std::string(7, 'x'));

    auto [sender, receiver] = quillops::channel<DiskScanEvent>();
    std::atomic<bool> cancel{false};
    DiskScanCounters counters;
    const DiskNode root = scan_disk_usage(dir.path(), sender, counters, cancel);
    EXPECT_EQ(root.size, 5117u);
    EXPECT_EQ(counters.files, 4u);
    EXPECT_EQ(counters.bytes, 5117u);
    const DiskNode* sub = child_named(root, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->size, 5017u);
    ASSERT_EQ(sub->children.size(), 2u);
    EXPECT_EQ(sub->children[0].name, "mnt");  // largest first
    const DiskNode& mnt = sub->children[0];
    EXPECT_TRUE(mnt.is_dir);
    EXPECT_EQ(mnt.size, 5007u);
    EXPECT_EQ(disk_tree_count(mnt), 4u);
    const DiskNode* deeper = child_named(mnt, "deeper");
    ASSERT_TRUE(deeper);
    EXPECT_TRUE(deeper->is_dir);
    EXPECT_EQ(deeper->size, 7u);
  }
}

// A folder bound inside itself is listed once: the scan ends and counts each
// file once.
TEST(DiskScanBounds, AFolderBoundInsideItselfIsNotEnteredAgain) {
  qmtest::TempDir dir;
  put(dir / "top.bin", std::string(40, 't'));
  put(dir / "sub/in.bin", std::string(2, 'i'));
  ScopedMount bind(dir.path().c_str(), dir / "sub/loop", nullptr, MS_BIND, nullptr);
  if (!bind.mounted()) GTEST_SKIP() << bind.why();
  const DiskNode root = scan_now(dir.path());
  EXPECT_EQ(root.size, 42u);
  const DiskNode* sub = child_named(root, "sub");
  ASSERT_TRUE(sub);
  const DiskNode* loop = child_named(*sub, "loop");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->size, 0u);
  EXPECT_TRUE(loop->children.empty());
}

// The kernel's views are shown as empty folders, not entered.
TEST(DiskScanBounds, AProcMountedInsideIsAnEmptyFolder) {
  qmtest::TempDir dir;
  put(dir / "a.bin", std::string(9, 'a'));
  ScopedMount proc("proc", dir / "p", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  if (!proc.mounted()) GTEST_SKIP() << proc.why();
  const DiskNode root = scan_now(dir.path());
  EXPECT_EQ(root.size, 9u);
  const DiskNode* p = child_named(root, "p");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_dir);
  EXPECT_TRUE(p->children.empty());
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
