// The move-back worker against real folders: one file system and across two
// (a tmpfs), never replacing anything, reporting per the protocol.
#include "quillops/move_back.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "library_language.h"
#include "ops_test_util.h"
#include "temp_dir.h"

using namespace quillops;
using namespace opstest;
using qmtest::read_file;
using qmtest::TempDir;
using qmtest::write_file;

namespace {

struct Where {
  const char* name;
  bool across_devices;
};
void PrintTo(const Where& w, std::ostream* os) { *os << w.name; }

// Stages the state after a finished move: moved_to holds the files, and origin is where they came
// from. The parameter decides whether the two share a file system or the way back crosses from the
// tmpfs to local.
class MoveBack : public ::testing::TestWithParam<Where> {
 protected:
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    if (GetParam().across_devices) QM_REQUIRE_TMPFS(disk);
    moved_to = (GetParam().across_devices ? disk.path() : local.path()) / "dest";
    origin = local / "origin";
    // Only the moved side is created; origin is left for the undo to make, unless a test puts
    // something there.
    fs::create_directories(moved_to);
  }
  TempDir local;
  TmpfsMount disk;
  fs::path origin, moved_to;
};

TEST_P(MoveBack, PutsFilesBackAndNeverReplaces) {
  make_tree(moved_to, {{"d/a.txt", "A"}, {"d/sub/b.txt", "BB"}, {"d/empty/.keep-not", "x"}, {"taken.txt", "new"}});
  // Removing the only file leaves d/empty as an empty folder, which no item in the request
  // mentions.
  fs::remove(moved_to / "d/empty/.keep-not");
  make_tree(origin, {{"taken.txt", "old"}});  // something took the old place meanwhile

  MoveBackRequest request;
  // Each pair is the present place first, then the place to go back to.
  request.items = {{moved_to / "d/a.txt", origin / "d/a.txt"},
                   {moved_to / "d/sub/b.txt", origin / "d/sub/b.txt"},
                   {moved_to / "taken.txt", origin / "taken.txt"}};
  // Naming the tree's top folder is what brings d/empty back and clears the emptied folders away
  // under moved_to.
  request.folders = {{moved_to / "d", origin / "d"}};
  auto handle = start_move_back_operation(std::move(request));
  EXPECT_EQ(handle.title, "Undoing a move");
  RunLog log = drive(handle);

  ASSERT_TRUE(log.started);
  EXPECT_EQ(log.started->files_total, 3u);
  // 1 for "A", 2 for "BB" and 3 for "new"; the item that will fail is in the total too.
  EXPECT_EQ(log.started->bytes_total, 6u);
  ASSERT_EQ(log.progress.size(), 2u);
  EXPECT_EQ(log.progress[0].label, moved_to / "d/a.txt");
  EXPECT_EQ(log.progress[1].label, moved_to / "d/sub/b.txt");
  // 1 + 2 bytes. The refused file sends no progress and adds nothing.
  EXPECT_EQ(log.progress[1].bytes_done, 3u);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].path, origin / "taken.txt");  // the place that is taken
  EXPECT_EQ(log.errors[0].message, "File exists");
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 2u);
  EXPECT_EQ(log.finished->errors, 1u);

  EXPECT_EQ(read_file(origin / "d/a.txt"), "A");
  EXPECT_EQ(read_file(origin / "d/sub/b.txt"), "BB");
  EXPECT_EQ(read_file(origin / "taken.txt"), "old");
  EXPECT_EQ(read_file(moved_to / "taken.txt"), "new");
  EXPECT_TRUE(fs::is_directory(origin / "d/empty"));  // the emptied tree came back
  EXPECT_EQ(list_tree(moved_to), std::vector<std::string>{"taken.txt"});
  EXPECT_TRUE(leftover_temporaries(origin).empty());
}

// A folder that cannot be removed because something else is in it is no error: other.txt stays,
// and d with it.
TEST_P(MoveBack, AFolderStillHoldingSomethingStays) {
  make_tree(moved_to, {{"d/a.txt", "A"}, {"d/other.txt", "not ours"}});
  MoveBackRequest request;
  request.items = {{moved_to / "d/a.txt", origin / "d/a.txt"}};
  request.folders = {{moved_to / "d", origin / "d"}};
  auto handle = start_move_back_operation(std::move(request));
  RunLog log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_EQ(list_tree(moved_to), (std::vector<std::string>{"d/", "d/other.txt"}));
  EXPECT_EQ(read_file(origin / "d/a.txt"), "A");
}

// The folders the undo makes again take the times (and mode) the moved ones
// had, as the files do, on one file system and across two.
TEST_P(MoveBack, FoldersTheUndoMakesKeepTheirTimes) {
  make_tree(moved_to, {{"d/a.txt", "A"}, {"d/sub/deeper/b.txt", "B"}, {"d/empty/x", "x"}});
  fs::remove(moved_to / "d/empty/x");
  // Covers a folder with a file, one that holds only a subfolder, a nested one and an empty one.
  const std::vector<std::string> folders{"d", "d/sub", "d/sub/deeper", "d/empty"};
  int64_t seconds = 1300000000;
  for (const auto& f : folders) {
    // The times are set after all content is in place, since adding or removing an entry changes a
    // folder's modification time. Each folder gets its own day: d has 1300000005 and d/sub
    // 1300086405, so mixed-up folders would be noticed.
    const struct timespec times[2] = {{seconds, 0}, {seconds + 5, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (moved_to / f).c_str(), times, 0), 0) << f;
    seconds += 86400;
  }
  ASSERT_EQ(::chmod((moved_to / "d/sub").c_str(), 0750), 0);
  MoveBackRequest request;
  request.items = {{moved_to / "d/a.txt", origin / "d/a.txt"},
                   {moved_to / "d/sub/deeper/b.txt", origin / "d/sub/deeper/b.txt"}};
  request.folders = {{moved_to / "d", origin / "d"}};
  auto handle = start_move_back_operation(std::move(request));
  RunLog log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty());
  // Starts over and walks the list in the same order, so each folder meets the value it was given
  // above.
  seconds = 1300000000;
  for (const auto& f : folders) {
    struct stat st {};
    ASSERT_EQ(::lstat((origin / f).c_str(), &st), 0) << f;
    // Holds only if the time is applied after the folder has been filled, because putting a file
    // back in would set it to now.
    EXPECT_EQ(st.st_mtim.tv_sec, seconds + 5) << f;
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000) << f;
    seconds += 86400;
  }
  struct stat sub {};
  ASSERT_EQ(::lstat((origin / "d/sub").c_str(), &sub), 0);
  // 0750 differs from the usual 0755, so a folder made with default permissions would fail here.
  EXPECT_EQ(sub.st_mode & 07777, 0750u);
}

INSTANTIATE_TEST_SUITE_P(Places, MoveBack,
                         ::testing::Values(Where{"OneFileSystem", false}, Where{"AcrossFileSystems", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoveBackCancel, StopsBetweenItemsAndSaysCancelled) {
  qmtest::ScopedLibraryLanguage language(1);
  TempDir tmp;
  make_tree(tmp / "dest", {{"a", "1"}, {"b", "2"}});
  MoveBackRequest request;
  request.items = {{tmp / "dest/a", tmp / "origin/a"}, {tmp / "dest/b", tmp / "origin/b"}};
  // Channels made by hand let the Cancel be queued before the worker exists; a started operation
  // might already have moved the first item.
  auto [handle, ends] = make_operation_channels("t");
  handle.control.send(control::Cancel{});  // before the worker looks: nothing is moved
  // Runs to its end in this thread, so drive() below only collects messages that are already
  // queued.
  move_back_worker(std::move(ends), std::move(request));
  RunLog log = drive(handle);
  EXPECT_TRUE(log.cancelled);
  EXPECT_FALSE(log.finished);
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(read_file(tmp / "dest/a"), "1");
}

}  // namespace
