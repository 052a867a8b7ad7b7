// Synchronisation copies at the edges of what the comparison saw: a
// destination whose path climbs out of the compared folder, and one that
// changed length while keeping its old time (as `cp -p` or `rsync -t` leave it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "compare/compare_scan.h"
#include "compare/sync_copy.h"
#include "temp_dir.h"

using namespace quillmoor;

namespace sync_bounds {

void put(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

TEST(SyncBounds, DestinationsThatClimbOutOfTheComparedFolderAreRefused) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  put(l / "x.txt", "left");
  fs::create_directories(r / "sub");
  for (const fs::path& destination : {r / ".." / "x.txt", r / "sub" / ".." / ".." / "x.txt",
                                      r / "new" / ".." / ".." / "x.txt", r / "." / ".." / "x.txt"}) {
    SCOPED_TRACE(destination.native());
    auto done = sync_copy_one(SyncPair{l / "x.txt", destination, r, std::nullopt});
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
  }
  EXPECT_FALSE(fs::exists(r / "new"));
  // Dots that stay inside are only a longer way of writing the path.
  auto inside = sync_copy_one(SyncPair{l / "x.txt", r / "sub" / ".." / "in.txt", r, std::nullopt});
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(qmtest::read_file(r / "in.txt"), "left");
}

TEST(SyncBounds, ANewLengthBehindTheOldTimeIsStillAChange) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  put(l / "f.txt", "left");
  put(r / "f.txt", "right");
  struct stat st {};
  ASSERT_EQ(::stat((r / "f.txt").c_str(), &st), 0);
  const CompareFileInfo seen{uint64_t(st.st_size),
                             filetime_from_unix(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec))};
  // Rewritten with another length, then given its old time back.
  put(r / "f.txt", "right, and longer");
  const struct timespec old_times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (r / "f.txt").c_str(), old_times, 0), 0);
  EXPECT_FALSE(sync_copy_one(SyncPair{l / "f.txt", r / "f.txt", r, seen}));
  EXPECT_EQ(qmtest::read_file(r / "f.txt"), "right, and longer");
  // Without a known time the length alone tells.
  EXPECT_FALSE(sync_copy_one(SyncPair{l / "f.txt", r / "f.txt", r, CompareFileInfo{5, std::nullopt}}));
  EXPECT_EQ(qmtest::read_file(r / "f.txt"), "right, and longer");
  // Unchanged since the scan: copied.
  const CompareFileInfo now_seen{17, std::nullopt};
  ASSERT_TRUE(sync_copy_one(SyncPair{l / "f.txt", r / "f.txt", r, now_seen}));
  EXPECT_EQ(qmtest::read_file(r / "f.txt"), "left");
}

}  // namespace sync_bounds
