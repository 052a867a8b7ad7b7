#include <gtest/gtest.h>

#include <string>

#include "peer_skip.h"
#include "platform/files.h"
#include "sync_trace.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// The settings file is replaced whole: its new bytes must be on the disk
// before they take its name, or a power cut leaves an empty file.
TEST(DurableReplace, TheNewBytesAreSyncedBeforeTheyTakeTheName) {
  if (qmtest::in_traced_child()) {
    const fs::path target = qmtest::traced_child_dir() / "settings.json";
    ASSERT_TRUE(platform::replace_file_atomically(target, "{\"old\": 1}").has_value());
    ASSERT_TRUE(platform::replace_file_atomically(target, "{\"new\": 2}").has_value());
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
  EXPECT_EQ(qmtest::unsynced_renames(*trace, folder / "settings.json"), "");
  EXPECT_EQ(qmtest::read_file(folder / "settings.json"), "{\"new\": 2}");
}

}  // namespace
}  // namespace quillmoor
