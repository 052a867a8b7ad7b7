// Folder times through a real move run by the queue and its undo, on one
// file system and across two (a tmpfs): the folders keep their times, as
// the files do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "app_language.h"
#include "library_language.h"
#include "ops_test_util.h"
#include "quillops/transfer.h"
#include "queue/undo.h"
#include "queue/undo_context.h"
#include "temp_dir.h"
#include "undo_fake_workers.h"

using namespace quillmoor;

namespace {

// One run of the test; name becomes the suffix of the test's name, so it must be a valid
// identifier part.
struct Crossing {
  const char* name;
  bool across_file_systems;
};
// Found by GoogleTest through argument lookup, so failures show the name instead of raw bytes.
void PrintTo(const Crossing& c, std::ostream* os) { *os << c.name; }

class UndoKeepsFolderTimes : public ::testing::TestWithParam<Crossing> {
 protected:
  qmtest::ScopedAppLanguage app_language_{1};
  qmtest::ScopedLibraryLanguage library_language_{1};
  qmtest::IsolatedHome home;
  opstest::TmpfsMount disk;
  OperationsQueue queue;
  Journal journal;
  UndoContext context = make_undo_context();
};

// Nanoseconds are compared too, so a time cut to whole seconds does not pass as equal.
struct Times {
  int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const Times&) const = default;
};
void PrintTo(const Times& t, std::ostream* os) { *os << t.mtime_sec << "." << t.mtime_nsec; }

Times times_of(const fs::path& p) {
  // lstat reads the entry itself and not what a link points to. On failure the zeroed struct is
  // returned and the test is marked failed.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

TEST_P(UndoKeepsFolderTimes, ThroughTheMoveAndItsUndo) {
  if (GetParam().across_file_systems) QM_REQUIRE_TMPFS(disk);
  const fs::path origin = home.root() / "origin";
  const fs::path dest = (GetParam().across_file_systems ? disk.path() : home.root()) / "dest";
  fs::create_directories(dest);
  const std::vector<std::string> folders{"album", "album/2019", "album/2019/summer", "album/empty"};
  for (const auto& f : folders) fs::create_directories(origin / f);
  qmtest::write_file(origin / "album/cover.jpg", "cover");
  qmtest::write_file(origin / "album/2019/summer/beach.jpg", "beach");
  std::map<std::string, Times> before;
  // Times are set only after everything exists, because creating an entry changes its folder's
  // time. Each path gets its own hour, from 1400000000 for beach.jpg to 1400018000 for album, so
  // swapped times are caught.
  int64_t seconds = 1400000000;
  for (const auto& p : {"album/2019/summer/beach.jpg", "album/cover.jpg", "album/empty", "album/2019/summer",
                        "album/2019", "album"}) {
    const struct timespec t[2] = {{seconds, 0}, {seconds, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (origin / p).c_str(), t, 0), 0) << p;
    // Read back rather than assumed, so any rounding by the file system is already in the expected
    // value.
    before[p] = times_of(origin / p);
    seconds += 3600;
  }

  const std::vector<fs::path> sources{origin / "album"};
  std::vector<std::string> volumes;
  for (const fs::path& p : {origin, dest})
    if (auto v = quillops::path_volume_prefix(p)) volumes.push_back(*v);
  // unique drops only neighbouring duplicates, hence the sort. When both paths share a prefix, one
  // volume remains.
  std::sort(volumes.begin(), volumes.end());
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  const uint64_t id = enqueue_operation(
      queue, OperationKind::Move, "move", volumes, seed::Move(sources, dest),
      [sources, dest]() mutable { return quillops::start_transfer_operation(true, sources, dest, false); });
  (void)id;
  qmtest::run_frames(queue, journal, [&] { return !journal.entries.empty(); });
  ASSERT_EQ(journal.entries.size(), 1u);
  // Filling a folder alters its time, so a match means the time was put back after the contents
  // arrived.
  for (const auto& [p, t] : before) EXPECT_EQ(times_of(dest / p), t) << "after the move: " << p;

  JournalEntry& entry = journal.entries.back();
  undo_entry(journal, queue, entry.id, context);
  ASSERT_TRUE(entry.undo_operation);
  qmtest::run_frames(queue, journal, [&] { return !entry.undo_operation; });
  EXPECT_FALSE(fs::exists(dest / "album"));
  // The undo faces the same problem at origin, where album has to be built again.
  for (const auto& [p, t] : before) EXPECT_EQ(times_of(origin / p), t) << "after the undo: " << p;
}

INSTANTIATE_TEST_SUITE_P(Places, UndoKeepsFolderTimes,
                         ::testing::Values(Crossing{"OneFileSystem", false}, Crossing{"AcrossFileSystems", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
