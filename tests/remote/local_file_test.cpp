// The local side of a download: the file it replaces keeps its old bytes
// until the new ones are on the disk, or a power cut right after the
// rename leaves it empty. Seen in the order of the system calls.
#include <gtest/gtest.h>

#include "remote/local_file.h"
#include "sync_trace.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

TEST(PartialFileDurability, ReplacingAFileSyncsTheNewBytesBeforeTheRename) {
  qmtest::TempDir dir;
  const fs::path target = dir / "kept.txt";
  qmtest::write_file(target, "old bytes");
  std::vector<opstest::SyncEvent> events;
  {
    opstest::SyncTrace trace;
    auto file = PartialFile::create(target);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write("new bytes", 9).has_value());
    auto committed = file->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error();
    events = trace.events();
  }
  EXPECT_EQ(qmtest::read_file(target), "new bytes");
  // Only the new bytes before the rename: a lost rename leaves the old file whole.
  opstest::expect_flushed_before_named(events, target);
}

}  // namespace
}  // namespace quillmoor
