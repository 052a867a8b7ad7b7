// A copy that replaces a file, or whose source a move deletes next, is on
// disk before it takes the target's name, the name is on disk (the folder
// flushed) after, and a move deletes its source only then. The order of the
// library's flush, rename, link and unlink calls is recorded by the trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "ops_test_util.h"
#include "quillops/file_copy.h"
#include "quillops/transfer.h"
#include "sync_trace.h"
#include "temp_dir.h"

using namespace quillops;
using namespace opstest;
using qmtest::read_file;
using qmtest::TempDir;

namespace {

// The file and its missing parent folders.
void write_file_in_new_folder(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  qmtest::write_file(p, content);
}

struct CopyCase {
  const char* name;
  bool replace;
  bool for_move;
  bool named_temporary;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }


class DurableCopy : public ::testing::TestWithParam<CopyCase> {
 protected:
  TempDir tmp;
};

TEST_P(DurableCopy, ContentIsFlushedBeforeTheRenameAndTheFolderAfter) {
  const CopyCase& c = GetParam();
  write_file_in_new_folder(tmp / "a", "new content");
  if (c.replace) write_file_in_new_folder(tmp / "b", "old");
  CopyRequest request;
  request.replace = c.replace;
  request.for_move = c.for_move;
  request.named_temporary = c.named_temporary;
  SyncTrace trace;
  ASSERT_TRUE(copy_entry(tmp / "a", tmp / "b", request));
  EXPECT_EQ(read_file(tmp / "b"), "new content");
  expect_durable_commit(trace.events(), tmp / "b");
}

INSTANTIATE_TEST_SUITE_P(Requests, DurableCopy,
                         ::testing::Values(CopyCase{"replace", true, false, false},
                                           CopyCase{"replace_named_temporary", true, false, true},
                                           CopyCase{"for_move", false, true, false},
                                           CopyCase{"for_move_named_temporary", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DurableTransfer, ReplacingAnswerFlushesBeforeTheRename) {
  TempDir tmp;
  write_file_in_new_folder(tmp / "src/a.txt", "new");
  write_file_in_new_folder(tmp / "dst/a.txt", "old");
  SyncTrace trace;
  auto handle = start_transfer_operation(false, {tmp / "src/a.txt"}, tmp / "dst", false);
  RunLog log = drive(handle, [](const fs::path&) { return ConflictAnswer{conflict::Overwrite{}}; });
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.conflicts.size(), 1u);
  EXPECT_EQ(read_file(tmp / "dst/a.txt"), "new");
  expect_durable_commit(trace.events(), tmp / "dst/a.txt");
}

// Across file systems a move is a copy, then the source's deletion: only
// once the copy and its name are on disk.
class DurableMoveAcrossDevices : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_TMPFS(disk); }
  void expect_source_removed_last(const std::vector<SyncEvent>& events, const fs::path& target,
                                  const std::string& source_name) {
    auto folder_flushed = expect_durable_commit(events, target);
    auto removed = find_event(events, 0, [&](const SyncEvent& e) {
      return e.kind == SyncEvent::Unlinked && e.name == source_name;
    });
    ASSERT_TRUE(removed) << describe(events);
    if (folder_flushed) {
      EXPECT_GT(*removed, *folder_flushed) << describe(events);
    }
  }
  TempDir local;
  TmpfsMount disk;
};

TEST_F(DurableMoveAcrossDevices, MoveEntryDeletesTheSourceAfterTheCopyIsOnDisk) {
  write_file_in_new_folder(local / "m.txt", "moved");
  SyncTrace trace;
  ASSERT_TRUE(move_entry(local / "m.txt", disk.path() / "m.txt"));
  EXPECT_FALSE(fs::exists(local / "m.txt"));
  EXPECT_EQ(read_file(disk.path() / "m.txt"), "moved");
  expect_source_removed_last(trace.events(), disk.path() / "m.txt", "m.txt");
}

TEST_F(DurableMoveAcrossDevices, TheMoveWorkerDeletesEachSourceAfterItsCopyIsOnDisk) {
  write_file_in_new_folder(local / "tree/one.txt", "1");
  write_file_in_new_folder(local / "tree/two.txt", "2");
  SyncTrace trace;
  auto handle = start_transfer_operation(true, {local / "tree"}, disk.path(), false);
  RunLog log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_FALSE(fs::exists(local / "tree"));
  for (const char* name : {"one.txt", "two.txt"}) {
    SCOPED_TRACE(name);
    expect_source_removed_last(trace.events(), disk.path() / "tree" / name, name);
  }
}

}  // namespace
