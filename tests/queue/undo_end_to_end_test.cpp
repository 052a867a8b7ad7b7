// Undo through the real library workers: a real move (or delete to the
// trash) run by the queue, journaled, then taken back by the jobs the real
// undo context starts.
#include <gtest/gtest.h>

#include <set>

#include "text/lang.h"
#include "app_language.h"
#include "library_language.h"
#include "quillops/delete.h"
#include "quillops/transfer.h"
#include "temp_dir.h"
#include "queue/undo.h"
#include "queue/undo_context.h"
#include "undo_fake_workers.h"

using namespace quillmoor;
using qmtest::read_file;
using qmtest::write_file;

namespace {

// Each test starts with an isolated home, two empty sibling folders, an empty queue and an empty
// journal. The helpers drive one operation at a time, so the last journal entry is the one just
// made.
class UndoEndToEnd : public ::testing::Test {
 protected:
  // Both languages are fixed before any job runs, because the tests compare whole status
  // sentences.
  qmtest::ScopedAppLanguage app_language_{1};
  qmtest::ScopedLibraryLanguage library_language_{1};
  void SetUp() override {
    origin = home.root() / "origin";
    dest = home.root() / "dest";
    fs::create_directories(origin);
    fs::create_directories(dest);
  }

  // Missing parents are created first, so a test can write a nested file without building its
  // folders.
  static void put(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    write_file(path, content);
  }

  // Runs a real move of `sources` into dest through the queue, answering
  // every conflict with `answer`; the journal entry it leaves.
  JournalEntry& move(std::vector<fs::path> sources, quillops::ConflictAnswer answer) {
    // Counted before queuing, so the wait below ends on the entry this move adds, even if the
    // journal already held others.
    const size_t before = journal.entries.size();
    // The prefix is dereferenced unchecked, so dest must have one. Only dest is asked, as origin
    // lies under the same home.
    auto volumes = std::vector<std::string>{*quillops::path_volume_prefix(dest)};
    const uint64_t id = enqueue_operation(
        queue, OperationKind::Move, "move", volumes, seed::Move(sources, dest),
        [sources, d = dest]() mutable { return quillops::start_transfer_operation(true, sources, d, false); });
    // The condition also plays the user. It runs after each drain, so a conflict that the drain
    // brought up is answered before the next frame. The operation is looked up afresh each time
    // and may be null.
    qmtest::run_frames(queue, journal, [&] {
      if (auto* op = find_operation(queue, id); op && op->pending_conflict) answer_conflict(queue, id, answer);
      return journal.entries.size() > before;
    });
    EXPECT_EQ(journal.entries.size(), before + 1);
    return journal.entries.back();
  }

  // undo_operation is set while an undo job is outstanding and cleared on success and failure
  // alike, so it ends the wait but says nothing of the outcome. The status undo_entry itself
  // returns is dropped; the result holds just those from later frames.
  std::vector<std::string> undo(JournalEntry& entry) {
    undo_entry(journal, queue, entry.id, context);
    EXPECT_TRUE(entry.undo_operation);
    return qmtest::run_frames(queue, journal, [&] { return !entry.undo_operation; });
  }

  // A set, because directory iteration has no fixed order. Only direct children are listed, and
  // the folder must exist or the iterator throws.
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }

  qmtest::IsolatedHome home;
  fs::path origin, dest;
  OperationsQueue queue;
  Journal journal;
  UndoContext context = make_undo_context();
};

TEST_F(UndoEndToEnd, ASkippedFileAndThePreexistingOneInItsPlaceStayPut) {
  put(origin / "a.txt", "A");
  put(origin / "b.txt", "B-new");
  put(dest / "b.txt", "B-old");
  // Only b.txt collides. Skipping it leaves both versions where they are, while a.txt still gives
  // the entry something to undo.
  JournalEntry& entry = move({origin / "a.txt", origin / "b.txt"}, quillops::conflict::Skip{});
  ASSERT_EQ(entry.undo_state, UndoState::Undoable);
  EXPECT_EQ(read_file(dest / "a.txt"), "A");
  EXPECT_EQ(read_file(origin / "b.txt"), "B-new");  // skipped: never moved

  EXPECT_EQ(undo(entry), std::vector<std::string>{"Move undone."});
  EXPECT_TRUE(entry.undone);
  EXPECT_EQ(read_file(origin / "a.txt"), "A");
  EXPECT_EQ(read_file(origin / "b.txt"), "B-new");
  // b.txt was among the sources, yet the one in dest did not come from this move, so the undo must
  // not carry it off.
  EXPECT_EQ(names_in(dest), std::set<std::string>{"b.txt"});
  EXPECT_EQ(read_file(dest / "b.txt"), "B-old");
}

TEST_F(UndoEndToEnd, AMergeTakesBackOnlyWhatItBroughtAndACreatedFolderGoesBackWhole) {
  put(origin / "dir/x", "X");
  put(origin / "dir/sub/y", "Y");
  put(origin / "new/z", "Z");
  // No file leads to this folder, so its return shows that folders are taken back in their own
  // right.
  fs::create_directories(origin / "new/empty");
  put(dest / "dir/old", "O");  // the move merges into this folder
  // The two sources take different routes: dir merges into an existing folder, while new arrives
  // as a folder the move creates.
  JournalEntry& entry = move({origin / "dir", origin / "new"}, quillops::conflict::Skip{});
  EXPECT_FALSE(fs::exists(origin / "dir"));
  EXPECT_EQ(read_file(dest / "dir/sub/y"), "Y");

  EXPECT_EQ(undo(entry), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "dir/x"), "X");
  EXPECT_EQ(read_file(origin / "dir/sub/y"), "Y");
  EXPECT_EQ(read_file(origin / "new/z"), "Z");
  EXPECT_EQ(names_in(dest), std::set<std::string>{"dir"});
  EXPECT_TRUE(fs::is_directory(origin / "new/empty"));
  // Inside the folder that was already there, the files go back and so does
  // the subfolder the merge made there.
  EXPECT_EQ(names_in(dest / "dir"), (std::set<std::string>{"old"}));
  EXPECT_EQ(read_file(dest / "dir/old"), "O");
}

TEST_F(UndoEndToEnd, AMergeTwoLevelsDeepRemovesEveryFolderItMadeAndNoOther) {
  put(origin / "dir/sub/deep/f", "F");
  put(origin / "dir/sub/deep/deeper/g", "G");
  fs::create_directories(origin / "dir/sub/hollow");
  // This folder exists on both sides and is empty on both, so the undo cannot tell from its
  // contents whether the move made it.
  fs::create_directories(origin / "dir/sub/was_there");
  put(origin / "dir/sub/s", "S");
  put(origin / "dir/other/h", "H");
  put(origin / "dir/other/more/i", "I");
  // dir and dir/sub are merged into; dir/sub/was_there is there, empty.
  put(dest / "dir/old", "O");
  fs::create_directories(dest / "dir/sub/was_there");
  // Empty before the move and untouched by it: an undo that simply swept up empty folders would
  // wrongly delete it.
  fs::create_directories(dest / "dir/keep_empty");
  JournalEntry& entry = move({origin / "dir"}, quillops::conflict::Skip{});
  ASSERT_FALSE(fs::exists(origin / "dir"));
  ASSERT_EQ(read_file(dest / "dir/sub/deep/deeper/g"), "G");
  ASSERT_TRUE(fs::is_directory(dest / "dir/sub/hollow"));
  // Something arrives in a folder the move made: that folder must stay.
  put(dest / "dir/other/more/added", "new");

  // The folder kept for the added file is not an error: every moved item went back, so the plain
  // success text is expected.
  EXPECT_EQ(undo(entry), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "dir/sub/deep/f"), "F");
  EXPECT_EQ(read_file(origin / "dir/sub/deep/deeper/g"), "G");
  EXPECT_EQ(read_file(origin / "dir/sub/s"), "S");
  EXPECT_EQ(read_file(origin / "dir/other/h"), "H");
  EXPECT_EQ(read_file(origin / "dir/other/more/i"), "I");
  EXPECT_TRUE(fs::is_directory(origin / "dir/sub/hollow"));
  // other stays because it still holds more, which holds added. sub stays because it was there
  // before, though deep and hollow are gone from inside it.
  EXPECT_EQ(names_in(dest / "dir"), (std::set<std::string>{"keep_empty", "old", "other", "sub"}));
  EXPECT_EQ(names_in(dest / "dir/sub"), std::set<std::string>{"was_there"});
  EXPECT_TRUE(fs::is_empty(dest / "dir/sub/was_there"));
  EXPECT_TRUE(fs::is_empty(dest / "dir/keep_empty"));
  EXPECT_EQ(names_in(dest / "dir/other"), std::set<std::string>{"more"});
  EXPECT_EQ(names_in(dest / "dir/other/more"), std::set<std::string>{"added"});
}

TEST_F(UndoEndToEnd, AFileTakingTheOldPlaceFailsTheUndoWhichStaysRetryable) {
  put(origin / "a", "A");
  put(origin / "b", "B");
  JournalEntry& entry = move({origin / "a", origin / "b"}, quillops::conflict::Skip{});
  const uint64_t entry_id = entry.id;
  // A job holding the disk keeps the undo waiting while a file takes b's old place.
  std::optional<quillops::WorkerEnds> blocker;
  // This job has no worker. Its ends are moved into a variable outside the lambda, so it keeps
  // running until the test sends Finished; dropping them would end it as stopped unexpectedly.
  enqueue_operation(queue, OperationKind::Copy, "blocker", {*quillops::path_volume_prefix(origin)}, std::nullopt, [&] {
    auto [handle, ends] = quillops::make_operation_channels("blocker");
    blocker = std::move(ends);
    return std::move(handle);
  });
  undo_entry(journal, queue, entry_id, context);
  // Being queued means the checks made on request have passed, so the file written next can only
  // be noticed by the worker when it tries to move b.
  ASSERT_TRUE(find_operation(queue, *entry.undo_operation)->waiting());
  put(origin / "b", "someone else's");
  blocker->progress.send(quillops::progress::Finished{0, 0});
  // The entry is found by id on every frame rather than through the earlier reference.
  auto statuses = qmtest::run_frames(queue, journal, [&] { return !find_journal_entry(journal, entry_id)->undo_operation; });
  ASSERT_EQ(statuses.size(), 1u);
  // Of the two items a goes back and b is blocked, hence a count of 1. The retry below therefore
  // has only b left to move.
  EXPECT_TRUE(statuses[0].starts_with("Cannot undo: 1 item(s) could not be put back")) << statuses[0];
  JournalEntry& after = *find_journal_entry(journal, entry_id);
  EXPECT_FALSE(after.undone);
  EXPECT_TRUE(after.undo_error);
  EXPECT_EQ(read_file(origin / "b"), "someone else's");
  EXPECT_EQ(read_file(dest / "b"), "B");

  fs::remove(origin / "b");
  EXPECT_EQ(undo(after), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "a"), "A");
  EXPECT_EQ(read_file(origin / "b"), "B");
}

TEST_F(UndoEndToEnd, ADeletionToTheTrashIsRestored) {
  put(origin / "gone.txt", "G");
  const size_t before = journal.entries.size();
  std::vector<fs::path> paths{origin / "gone.txt"};
  // No volumes are listed for this job, and the seed carries the same paths the worker gets, so
  // the journal can describe the deletion.
  enqueue_operation(queue, OperationKind::Delete, "delete", {}, seed::Delete{false, paths},
                    [paths]() mutable { return quillops::start_delete_operation(paths, false); });
  qmtest::run_frames(queue, journal, [&] { return journal.entries.size() > before; });
  ASSERT_EQ(journal.entries.size(), before + 1);
  JournalEntry& entry = journal.entries.back();
  ASSERT_EQ(entry.undo_state, UndoState::Undoable);
  EXPECT_FALSE(fs::exists(origin / "gone.txt"));

  // A trash entry is undone by a restore job, which ends with its own wording instead of the
  // move's.
  EXPECT_EQ(undo(entry), std::vector<std::string>{"Restored from the Recycle Bin."});
  EXPECT_TRUE(entry.undone);
  EXPECT_EQ(read_file(origin / "gone.txt"), "G");
}

}  // namespace
