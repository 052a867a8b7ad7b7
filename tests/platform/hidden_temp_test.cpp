// A write killed before its rename leaves its hidden temporary beside the
// target; the next write of that target takes it over, never one that a live
// writer still holds, and its errors name the file asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "quillops/hidden_temp.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Lists the names in a folder, dot files included, sorted because the iterator promises no order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HiddenTemp, TheLeftoverOfAKilledWriteIsTakenOverByTheNextWrite) {
  qmtest::TempDir dir;
  const fs::path target = dir / "settings.json";
  qmtest::write_file(target, "old");
  // The temporary's name is a dot, the target's name and the suffix. It has to match what the
  // writer picks, or the leftover would never be met.
  qmtest::write_file(dir / ".settings.json.qm-tmp", "half of a killed wri");
  ASSERT_TRUE(platform::replace_file_atomically(target, "new").has_value());
  EXPECT_EQ(qmtest::read_file(target), "new");
  // The temporary was reused and renamed onto the target, so nothing is left beside it.
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(HiddenTemp, ATemporaryALiveWriterHoldsIsLeftAlone) {
  qmtest::TempDir dir;
  const fs::path target = dir / "settings.json";
  const fs::path busy = dir / ".settings.json.qm-tmp";
  qmtest::write_file(busy, "being written");
  // flock locks belong to the open file, not to the process, so this second descriptor can play
  // another live writer within the same test. Read access is enough for an exclusive lock.
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(platform::replace_file_atomically(target, "new").has_value());
  EXPECT_EQ(qmtest::read_file(target), "new");
  // The writer must neither truncate nor rename the locked file, so it has to use another name for
  // its own temporary.
  EXPECT_EQ(qmtest::read_file(busy), "being written");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{".settings.json.qm-tmp", "settings.json"}));
  ::close(held);
  // Once its writer is gone it is a leftover like any other.
  ASSERT_TRUE(platform::replace_file_atomically(target, "newer").has_value());
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(HiddenTemp, NamesThatAreNotPlainFilesArePassedOver) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "victim", "keep");
  // Writing through the symbolic link or the hard link would overwrite the victim, and a directory
  // can't be written at all.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / ".a.qm-tmp").c_str()), 0);
  ASSERT_EQ(::link((dir / "victim").c_str(), (dir / ".a.1.qm-tmp").c_str()), 0);
  fs::create_directory(dir / ".a.2.qm-tmp");
  const int dirfd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirfd, 0);
  // Tries ".a.qm-tmp", then ".a.1.qm-tmp" and ".a.2.qm-tmp". All three are taken by something
  // unusable, so the first free number is 3.
  quillops::HiddenTemp t = quillops::open_hidden_temp_for(dirfd, "a", ".qm-tmp", 0600);
  ::close(dirfd);
  ASSERT_GE(t.fd, 0) << std::strerror(errno);
  ::close(t.fd);
  EXPECT_EQ(t.name, ".a.3.qm-tmp");
  EXPECT_EQ(qmtest::read_file(dir / "victim"), "keep");
}

TEST(HiddenTemp, ErrorsNameTheFileAskedForNeverTheTemporary) {
  qmtest::TempDir dir;
  const fs::path target = dir / "settings.json";
  qmtest::write_file(target, "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the file size limit raises SIGXFSZ, which kills the process by default. Ignored, it
  // lets the write fail with an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The 100000 bytes
  // below run into it partway, after the temporary has been opened.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto full = platform::replace_file_atomically(target, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  // The second failure comes earlier: the folder doesn't exist, so no temporary can be created in
  // it.
  auto missing = platform::replace_file_atomically(dir / "no-folder" / "x.json", "x");
  const std::pair<std::expected<void, std::string>, fs::path> results[] = {{full, target},
                                                                          {missing, dir / "no-folder" / "x.json"}};
  for (const auto& [r, named] : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(named.string()), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("qm-tmp"), std::string::npos) << r.error();
  }
  // The failed write leaves the old content in place and removes its own temporary.
  EXPECT_EQ(qmtest::read_file(target), "old");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace quillmoor
