// What a copy could not carry over but lived with reaches the debug sink
// with the path, against a real folder the file system refuses to change.
#include "quillops/debug_log.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mutex>
#include <string>
#include <vector>

#include "ops_test_util.h"
#include "quillops/transfer.h"
#include "temp_dir.h"

using namespace quillops;
using namespace opstest;

namespace {

std::mutex g_mutex;
std::vector<std::string> g_notes;

void keep_note(std::string_view text) {
  std::lock_guard lock(g_mutex);
  g_notes.emplace_back(text);
}

class DebugNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(g_mutex);
    g_notes.clear();
    previous_ = set_debug_sink(&keep_note);
  }
  void TearDown() override { set_debug_sink(previous_); }

  std::vector<std::string> notes() {
    std::lock_guard lock(g_mutex);
    return g_notes;
  }

  qmtest::TempDir tmp;
  DebugSink previous_ = nullptr;
};

// Clears the flag before the folder goes, whatever the test did.
struct ImmutableGuard {
  fs::path path;
  ~ImmutableGuard() {
    if (!path.empty()) set_inode_flag(path, FS_IMMUTABLE_FL, false);
  }
};

TEST_F(DebugNotes, AFolderThatRefusesItsOwnerModeAndTimesIsNotedAndTheCopyStands) {
  const fs::path src = tmp / "src", dst = tmp / "dst";
  make_tree(src, {{"d/f", "data"}, {"z", "last"}});
  fs::create_directories(dst);
  ImmutableGuard guard;
  bool flag_refused = false;
  // Once d/f is in, the copied folder becomes immutable: its owner, mode and
  // times, set after the last job, are then refused (even to root).
  TransferHooks hooks;
  hooks.between_jobs = [&] {
    if (!guard.path.empty() || !fs::exists(dst / "d" / "f")) return;
    if (set_inode_flag(dst / "d", FS_IMMUTABLE_FL, true)) guard.path = dst / "d";
    else flag_refused = true;
  };
  auto handle = start_transfer_operation(false, {src / "d", src / "z"}, dst, false, std::move(hooks));
  RunLog log = drive(handle);
  if (flag_refused) GTEST_SKIP() << "no immutable folders here (needs CAP_LINUX_IMMUTABLE on ext4 or the like)";
  ASSERT_FALSE(guard.path.empty());
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_EQ(qmtest::read_file(dst / "d" / "f"), "data");
  EXPECT_EQ(qmtest::read_file(dst / "z"), "last");
  const std::string where = (dst / "d").string();
  for (const char* call : {"lchown", "chmod", "utimensat"}) {
    const std::vector<std::string> all = notes();
    const bool found = std::any_of(all.begin(), all.end(), [&](const std::string& n) {
      return n.find(call) != std::string::npos && n.find(where) != std::string::npos;
    });
    EXPECT_TRUE(found) << call << " not noted for " << where;
  }
}

TEST_F(DebugNotes, AWholeCopyThatKeepsEverythingNotesNothing) {
  make_tree(tmp / "src", {{"d/f", "data"}});
  fs::create_directories(tmp / "dst");
  auto handle = start_transfer_operation(false, {tmp / "src" / "d"}, tmp / "dst", false);
  ASSERT_TRUE(drive(handle).finished);
  EXPECT_TRUE(notes().empty());
}

}  // namespace
