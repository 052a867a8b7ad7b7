/*
 * Checks that new content is complete before it takes the target's name, so a refusal, a full
 * disk, a kill or a competing writer leaves the old target intact. Some tests call copy_entry or
 * move_entry directly; the before_commit callback in their CopyRequest runs between writing the
 * content and taking the name, which is where changes by others are staged. Other tests run a
 * whole transfer through start_transfer_operation and read the log that drive() collects. A small
 * tmpfs serves as the disk that fills up and as the second file system. Free space is compared as
 * well as listings, because an unnamed temporary appears in no listing.
 */
#include "quillops/file_copy.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library_language.h"
#include "ops_test_util.h"
#include "quillops/transfer.h"
#include "temp_dir.h"

using namespace quillops;
using namespace opstest;
using qmtest::read_file;
using qmtest::TempDir;
using qmtest::write_file;

namespace {

// Space open to ordinary users, in bytes, or 0 if the query fails. The count is widened before the
// multiplication. Callers compare two readings for equality and do not rely on the amount.
uint64_t free_bytes(const fs::path& p) {
  struct statvfs v;
  if (::statvfs(p.c_str(), &v) != 0) return 0;
  return static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
}

// Content that differs per seed and has no 4 KiB period (251 is prime).
std::string pattern(size_t n, char seed) {
  std::string block(251, '\0');
  // Steps of 7 modulo 256 do not repeat within 251 bytes, so all bytes of a block differ and a
  // shifted piece of the file would be noticed.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(seed + i * 7);
  std::string s;
  // Whole blocks are appended and the excess is cut off. For n = 300000 that is 1196 blocks, or
  // 300196 bytes, so the reserve covers the overshoot.
  s.reserve(n + block.size());
  while (s.size() < n) s += block;
  s.resize(n);
  return s;
}

// Gives each test two file systems. A rename cannot cross between them, so a move from local to
// disk has to copy and then delete.
class OnTmpfs : public ::testing::Test {
 protected:
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    QM_REQUIRE_TMPFS(disk);
  }
  TempDir local;     // the build folder's file system
  TmpfsMount disk;   // a small second file system, unmounted before local is removed
};

}  // namespace

TEST(CopyEntry, RefusesAnExistingTargetUnlessReplaceIsAllowed) {
  TempDir tmp;
  qmtest::ScopedLibraryLanguage language(1);
  write_file(tmp / "a", "new");
  write_file(tmp / "b", "old");
  // No request is passed: refusing an existing target is the default.
  auto r = copy_entry(tmp / "a", tmp / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "File exists");
  EXPECT_EQ(read_file(tmp / "b"), "old");
  CopyRequest replace;
  replace.replace = true;
  ASSERT_TRUE(copy_entry(tmp / "a", tmp / "b", replace));
  EXPECT_EQ(read_file(tmp / "b"), "new");
  EXPECT_TRUE(leftover_temporaries(tmp.path()).empty());
}

// Both ways of holding the new content: unnamed (O_TMPFILE) and, for file
// systems without it, a hidden named sibling.
class TemporaryKinds : public ::testing::TestWithParam<bool> {
 protected:
  // Fixed because the tests compare message texts.
  qmtest::ScopedLibraryLanguage language_{1};
  CopyRequest request(bool replace) const {
    CopyRequest r;
    r.replace = replace;
    // true forces the named sibling even where O_TMPFILE works, so both kinds can be tested on the
    // same file system.
    r.named_temporary = GetParam();
    return r;
  }
  TempDir tmp;
};

TEST_P(TemporaryKinds, ReplacesAtomicallyAndNeverClobbersAFileThatAppearedMeanwhile) {
  write_file(tmp / "src", pattern(300000, 's'));
  write_file(tmp / "old", "old");
  ASSERT_TRUE(copy_entry(tmp / "src", tmp / "old", request(true)));
  EXPECT_EQ(read_file(tmp / "old"), pattern(300000, 's'));
  ASSERT_TRUE(copy_entry(tmp / "src", tmp / "fresh", request(false)));
  EXPECT_EQ(read_file(tmp / "fresh"), pattern(300000, 's'));

  // Someone else creates the target while the copy runs: theirs stays.
  CopyRequest racing = request(false);
  // The target does not exist when the copy begins, so a check at the start would pass. Only a
  // final step that itself refuses an existing name can keep "theirs".
  racing.before_commit = [&] { write_file(tmp / "raced", "theirs"); };
  auto r = copy_entry(tmp / "src", tmp / "raced", racing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "File exists");
  EXPECT_EQ(read_file(tmp / "raced"), "theirs");
  EXPECT_TRUE(leftover_temporaries(tmp.path()).empty());
}

TEST_P(TemporaryKinds, NoSpaceLeavesOldTargetAndGivesTheSpaceBack) {
  // Holds 1 MiB against a source of 2 MiB, so the copy fails while content is being written.
  TmpfsMount disk("1m");
  QM_REQUIRE_TMPFS(disk);
  write_file(tmp / "src", pattern(2 << 20, 'q'));
  write_file(disk.path() / "old", "old");
  // Read after old is written, so that file's own space is part of the baseline.
  const uint64_t free_before = free_bytes(disk.path());
  for (bool replace : {true, false}) {
    auto r = copy_entry(tmp / "src", disk.path() / (replace ? "old" : "fresh"), request(replace));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "No space left on device");
    EXPECT_TRUE(r.error().at_target) << "the full disk is the target's";
    EXPECT_EQ(list_tree(disk.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(read_file(disk.path() / "old"), "old");
    // An unnamed temporary that was still held open would show up only here. Checking in each
    // round also means the first failure leaves nothing behind for the second.
    EXPECT_EQ(free_bytes(disk.path()), free_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TemporaryKinds, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "named" : "unnamed"); });

TEST(CopyEntry, KilledBeforeTheRenameLeavesTheOldTargetAndNoTemporary) {
  TempDir tmp;
  write_file(tmp / "src", pattern(200000, 'a'));
  fs::create_directory(tmp / "out");
  write_file(tmp / "out/target", "old");
  // The kill must hit a separate process, or it would end the test program itself.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // SIGKILL runs no cleanup code, so an unnamed temporary goes only because the kernel frees it
  // with its last descriptor. If the child did survive, _exit keeps it from running the parent's
  // exit handlers and removing the shared folder.
  if (child == 0) {
    CopyRequest request{.replace = true, .before_commit = [] { ::raise(SIGKILL); }};
    (void)copy_entry(tmp / "src", tmp / "out/target", request);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves that the child died in the callback; had the copy run through, it would have exited
  // normally.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(list_tree(tmp / "out"), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(tmp / "out/target"), "old");
}

TEST_F(OnTmpfs, FullFileSystemKeepsOldTargetSourceAndNoPartialFile) {
  // 12 MiB, more than the 8 MiB the disk can hold.
  const std::string big = pattern(12 << 20, 'b');
  write_file(local / "big", big);
  write_file(disk.path() / "big", "old target");
  const uint64_t free_before = free_bytes(disk.path());

  auto handle = start_transfer_operation(false, {local / "big"}, disk.path(), false);
  auto log = drive(handle, [](auto&) { return ConflictAnswer{conflict::Overwrite{}}; });
  ASSERT_TRUE(log.finished);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].path, disk.path() / "big") << "the full disk refused, not the source";
  EXPECT_EQ(log.errors[0].message, "No space left on device");
  EXPECT_EQ(read_file(disk.path() / "big"), "old target");
  EXPECT_EQ(list_tree(disk.path()), std::vector<std::string>{"big"});
  EXPECT_EQ(free_bytes(disk.path()), free_before) << "the partial copy's space was not given back";

  // A fresh name that does not fit leaves nothing under that name.
  fs::rename(local / "big", local / "fresh");
  // The first argument makes this a move, where the earlier call with false was a copy.
  handle = start_transfer_operation(true, {local / "fresh"}, disk.path(), false);
  log = drive(handle);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(list_tree(disk.path()), std::vector<std::string>{"big"});
  EXPECT_EQ(read_file(local / "fresh"), big) << "a move that could not copy must keep its source";
}

TEST_F(OnTmpfs, MoveAcrossFileSystemsDeletesEachSourceOnlyOnceItsCopyIsComplete) {
  // Three files of 3 MiB for 8 MiB: the third cannot be copied.
  for (char c : {'1', '2', '3'}) write_file(local / std::string(1, c), pattern(3 << 20, c));
  // Items are handled in list order: 1 and 2 use 6 of the 8 MiB, which leaves too little for the 3
  // MiB of the last.
  auto handle = start_transfer_operation(true, {local / "1", local / "2", local / "3"}, disk.path(), false);
  auto log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 2u);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].path, disk.path() / "3");  // the full disk refused it
  EXPECT_EQ(read_file(disk.path() / "1"), pattern(3 << 20, '1'));
  EXPECT_EQ(read_file(disk.path() / "2"), pattern(3 << 20, '2'));
  EXPECT_FALSE(fs::exists(local / "1"));
  EXPECT_FALSE(fs::exists(local / "2"));
  EXPECT_EQ(read_file(local / "3"), pattern(3 << 20, '3'));
  EXPECT_EQ(list_tree(disk.path()), (std::vector<std::string>{"1", "2"}));
}

TEST_F(OnTmpfs, MoveOfATreeAcrossFileSystemsMatchesARename) {
  make_tree(local / "src", {{"t/a", "alpha"}, {"t/s/b", pattern(70000, 'x')}, {"t/s/deep/c", ""}});
  // The relative target resolves within the tree, to t/a, wherever the tree stands.
  fs::create_symlink("../a", local / "src/t/s/link");
  fs::permissions(local / "src/t/a", fs::perms(0604));
  // Access time first, then modification time. The different nanoseconds would reveal swapped or
  // truncated times.
  const struct timespec times[2] = {{1500000000, 5}, {1500000000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (local / "src/t/a").c_str(), times, 0), 0);
  auto before = list_tree(local / "src");

  auto handle = start_transfer_operation(true, {local / "src/t"}, disk.path(), false);
  auto log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty());
  // Three files and the link; the folders are not counted.
  EXPECT_EQ(log.finished->done, 4u);
  EXPECT_EQ(list_tree(disk.path()), before);
  EXPECT_TRUE(list_tree(local / "src").empty());
  EXPECT_EQ(read_file(disk.path() / "t/s/b"), pattern(70000, 'x'));
  struct stat st;
  ASSERT_EQ(::stat((disk.path() / "t/a").c_str(), &st), 0);
  // The mask drops the file type bits. 0604 is unlikely to come from default creation modes, so it
  // must have been copied.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
}

TEST_F(OnTmpfs, CrossFileSystemMoveKeepsASourceThatChangedDuringTheCopy) {
  write_file(local / "f", "original");
  write_file(disk.path() / "f", "old target");

  // The copy takes its name while the source still exists.
  write_file(local / "g", "data");
  // Stays false if the callback is never called, so the check below also proves that it ran.
  bool checked = false;
  ASSERT_TRUE(move_entry(local / "g", disk.path() / "g", {.before_commit = [&] {
    checked = fs::exists(local / "g") && !fs::exists(disk.path() / "g");
  }}));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(fs::exists(local / "g"));

  // A source written to while it is copied stays, and so does the old target.
  CopyRequest request{.replace = true, .before_commit = [&] {
    // Appending changes the size as well as the modification time, after the content has already
    // been copied.
    std::ofstream(local / "f", std::ios::app) << " + appended";
  }};
  auto r = move_entry(local / "f", disk.path() / "f", request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "The source changed while it was being copied; it was left in place");
  EXPECT_EQ(read_file(local / "f"), "original + appended");
  EXPECT_EQ(read_file(disk.path() / "f"), "old target");
  EXPECT_TRUE(leftover_temporaries(disk.path()).empty());
}
