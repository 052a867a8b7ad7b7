/*
 * Checks the total size of a folder tree, first through the plain walk and then through the cache
 * that runs walks in the background. The walk tests build small trees with known byte counts and
 * compare the sum, covering links, depth, mounts and unreadable folders. The cache tests follow
 * its protocol: request gives no value while a size is pending, drain takes in finished results,
 * and a later request returns the stored number.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "panes/folder_size.h"
#include "pane_test_files.h"

using namespace quillmoor;
using namespace std::chrono_literals;

namespace {

TEST(FolderSizeWalk, SumsEverythingBelowIncludingHiddenFiles) {
  qmtest::TempDir t;
  fs::create_directories(t / "a" / "b" / "c");
  qmtest::make_file(t / "top", 100);
  qmtest::make_file(t / "a" / ".hidden", 20);
  qmtest::make_file(t / "a" / "b" / "c" / "deep", 3);
  // 100 + 20 + 3: only file sizes are added, nothing for the directories themselves. A missing
  // folder gives 0 rather than an error.
  EXPECT_EQ(folder_size_walk(t.path()), 123u);
  EXPECT_EQ(folder_size_walk(t / "a"), 23u);
  EXPECT_EQ(folder_size_walk(t / "missing"), 0u);
}

TEST(FolderSizeWalk, LinksCountTheirOwnSizeAndAreNeverFollowed) {
  qmtest::TempDir t;
  fs::create_directories(t / "big");
  qmtest::make_file(t / "big" / "blob", 100000);
  fs::create_directories(t / "walked");
  fs::create_directory_symlink(t / "big", t / "walked" / "to_big");
  fs::create_symlink(t / "big" / "blob", t / "walked" / "to_blob");
  fs::create_symlink("nowhere", t / "walked" / "dangling");
  // Points back to the parent of the walked folder, so a walk that followed it would come round to
  // itself again.
  fs::create_directory_symlink("..", t / "walked" / "loop");
  uint64_t own = 0;
  // The size of a link is the length of its target text: "nowhere" adds 7 and ".." adds 2.
  // Following to_big or to_blob would bring in the 100000 bytes of the blob.
  for (const char* l : {"to_big", "to_blob", "dangling", "loop"}) own += fs::read_symlink(t / "walked" / l).native().size();
  EXPECT_EQ(folder_size_walk(t / "walked"), own);
  // A link as the folder itself is not walked through.
  EXPECT_EQ(folder_size_walk(t / "walked" / "to_big"), 0u);
}

TEST(FolderSizeWalk, DeepTreesNeedNoRecursionAndNoDescriptorPerLevel) {
  qmtest::TempDir t;
  const int depth = 300;  // far beyond the folders the walk keeps open
  // Each level is made relative to its parent's descriptor, which is then closed, so building the
  // tree does not itself pile up open folders.
  int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  uint64_t expected = 0;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    // Holds for levels 0, 50, 100, 150, 200 and 250, so six files add 30 bytes; with the 2 at the
    // bottom the walk must find 32.
    if (i % 50 == 0) {
      int f = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(f, 0);
      ASSERT_EQ(::write(f, "12345", 5), 5);
      ::close(f);
      expected += 5;
      ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);  // a sibling to come back to
    }
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int f = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(f, "xy", 2), 2);
  ::close(f);
  ::close(fd);
  expected += 2;
  EXPECT_EQ(folder_size_walk(t.path()), expected);
}

TEST(FolderSizeWalk, NeverWalksKernelFileSystems) {
  EXPECT_EQ(folder_size_walk("/proc"), 0u);
  EXPECT_EQ(folder_size_walk("/proc/self"), 0u);
  EXPECT_EQ(folder_size_walk("/sys"), 0u);
  // A real directory below the mount point, so its zero comes from the file system type and not
  // from the rule about links.
  EXPECT_EQ(folder_size_walk("/sys/kernel"), 0u);
  qmtest::TempDir t;
  fs::create_directory_symlink("/proc", t / "p");
  EXPECT_EQ(folder_size_walk(t / "p"), 0u);
  EXPECT_EQ(folder_size_walk(t / "p" / "self"), 0u);  // reached through a link: still procfs
}

TEST(FolderSizeWalk, StaysOnTheFolderFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  qmtest::TempDir t;
  fs::create_directories(t / "mnt");
  qmtest::make_file(t / "here", 10);
  // Even root can be refused a mount, for example in a container, so this skips instead of
  // failing.
  if (::mount("tmpfs", (t / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "tmpfs mount refused here";
  qmtest::make_file(t / "mnt" / "elsewhere", 5000);
  // Both walks run before the unmount and are checked after it, so a wrong size cannot leave the
  // tmpfs mounted. The limit is the file system of the starting folder: the parent skips the 5000
  // bytes, while a walk begun inside the mount counts them.
  uint64_t size = folder_size_walk(t.path());
  uint64_t inside = folder_size_walk(t / "mnt");
  ::umount((t / "mnt").c_str());
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(inside, 5000u);
}

TEST(FolderSizeWalk, UnreadableFoldersCountZero) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  qmtest::TempDir t;
  fs::create_directories(t / "closed");
  qmtest::make_file(t / "closed" / "secret", 50);
  qmtest::make_file(t / "open", 7);
  fs::permissions(t / "closed", fs::perms::none);
  EXPECT_EQ(folder_size_walk(t.path()), 7u);
  // Access is restored so that the temporary folder can be cleaned up.
  fs::permissions(t / "closed", fs::perms::owner_all);
}

// Polls every 5 ms, so done may run many times and must bear repetition. The last call after the
// deadline catches a condition that came true during the final sleep.
template <class F>
bool wait_for(F&& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(FolderSizeCacheTest, AtMostThreeWalksAndEveryResultKept) {
  qmtest::TempDir t;
  std::vector<fs::path> folders;
  for (int i = 0; i < 10; ++i) {
    folders.push_back(t / ("f" + std::to_string(i)));
    fs::create_directory(folders.back());
    // Sizes run from 1 to 10, so a result filed under the wrong folder shows up as a wrong number.
    qmtest::make_file(folders.back() / "x", static_cast<size_t>(i + 1));
  }
  std::atomic<int> repaints{0};
  RepaintRequester repaint = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, 0ms);
    ++repaints;
  };
  // Declared after repaints and repaint, so it is destroyed before the things its callbacks use.
  FolderSizeCache cache;
  for (const fs::path& f : folders) EXPECT_FALSE(cache.request(repaint, f).has_value());
  EXPECT_LE(cache.running(), 3u);
  // Asking again while computing starts nothing new.
  EXPECT_FALSE(cache.request(repaint, folders[0]).has_value());

  std::vector<std::optional<uint64_t>> sizes(folders.size());
  ASSERT_TRUE(wait_for([&] {
    // Draining comes first so that walks finished since the last pass can be answered by the
    // requests below.
    cache.drain();
    bool all = true;
    for (size_t i = 0; i < folders.size(); ++i) {
      sizes[i] = cache.request(repaint, folders[i]);
      EXPECT_LE(cache.running(), 3u);
      all = all && sizes[i].has_value();
    }
    return all;
  }));
  for (size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(sizes[i], i + 1) << folders[i];
  // A walk hands over its result, then asks for the repaint and ends.
  EXPECT_TRUE(wait_for([&] { return repaints.load() == 10 && cache.running() == 0; }));
  // One repaint for each of the ten walks; the repeated requests added none.
  EXPECT_EQ(repaints.load(), 10);
  // Kept for the run: a change on disk is not seen, and equal spellings share one entry.
  qmtest::make_file(folders[0] / "more", 100);
  // A new walk would give 101, the old byte plus the 100 just added. Getting 1 for the spelling
  // "f0/." shows that the stored entry was used.
  EXPECT_EQ(cache.request(repaint, folders[0] / "."), 1u);
  EXPECT_EQ(cache.running(), 0u);
}

TEST(FolderSizeCacheTest, UnopenableFolderReportsZero) {
  qmtest::TempDir t;
  FolderSizeCache cache;
  // The empty requester means that nobody is told when the walk ends; the result must still arrive
  // through drain.
  EXPECT_FALSE(cache.request({}, t / "missing").has_value());
  ASSERT_TRUE(wait_for([&] {
    cache.drain();
    return cache.request({}, t / "missing").has_value();
  }));
  // The failure is stored as a size of 0, so the folder does not stay pending forever.
  EXPECT_EQ(cache.request({}, t / "missing"), 0u);
}

}  // namespace
