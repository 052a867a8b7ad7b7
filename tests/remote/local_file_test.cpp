// The local side of a download: the file it replaces keeps its old bytes
// until the new ones are on the disk, or a power cut right after the
// rename leaves it empty. Seen in the order of the system calls.
#include <gtest/gtest.h>

#include "peer_skip.h"
#include "remote/local_file.h"
#include "sync_trace.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

TEST(PartialFileDurability, ReplacingAFileSyncsTheNewBytesBeforeTheRename) {
  if (qmtest::in_traced_child()) {
    const fs::path target = qmtest::traced_child_dir() / "kept.txt";
    qmtest::write_file(target, "old bytes");
    auto file = PartialFile::create(target);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write("new bytes", 9).has_value());
    auto committed = file->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error();
    return;
  }
  if (!qmtest::strace_available()) {
    if (qmtest::running_in_ci()) FAIL() << qmtest::kStrace << " is missing (required under CI=true)";
    GTEST_SKIP() << qmtest::kStrace << " is missing: install it (make test installs the lists under deps/)";
  }
  qmtest::TempDir dir;
  const fs::path folder = fs::weakly_canonical(dir.path());
  auto trace = qmtest::trace_this_test(folder);
  ASSERT_TRUE(trace.has_value()) << trace.error();
  EXPECT_EQ(qmtest::unsynced_renames(*trace, folder / "kept.txt"), "");
  EXPECT_EQ(qmtest::read_file(folder / "kept.txt"), "new bytes");
}

}  // namespace
}  // namespace quillmoor
