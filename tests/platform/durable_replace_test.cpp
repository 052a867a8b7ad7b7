#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "sync_trace.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// The settings file is replaced whole: its new bytes must be on the disk
// before they take its name, or a power cut leaves an empty file.
TEST(DurableReplace, TheNewBytesAreSyncedBeforeTheyTakeTheName) {
  qmtest::TempDir dir;
  const fs::path target = dir / "settings.json";
  qmtest::write_file(target, "{\"old\": 1}");
  std::vector<opstest::SyncEvent> events;
  {
    opstest::SyncTrace trace;
    ASSERT_TRUE(platform::replace_file_atomically(target, "{\"new\": 2}").has_value());
    events = trace.events();
  }
  EXPECT_EQ(qmtest::read_file(target), "{\"new\": 2}");
  opstest::expect_durable_commit(events, target);
}

}  // namespace
}  // namespace quillmoor
