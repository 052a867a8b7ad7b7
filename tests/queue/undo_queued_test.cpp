// Undo of moves and Recycle Bin deletions through queued jobs, against real
// folders: the forward move is played by the test on real files, the undo
// jobs by the fake workers.
#include <gtest/gtest.h>

#include "queue_harness.h"
#include "app_language.h"
#include "queue/queue_text.h"
#include "temp_dir.h"
#include "queue/undo.h"
#include "undo_fake_workers.h"

using namespace quillmoor;
using qmtest::QueueHarness;
using qmtest::read_file;
namespace progress = quillops::progress;

namespace {

// Adds the creation of missing parents to the shared helper of the same name.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

// The forward job has no worker: a test renames the files itself and sends the messages a worker
// would have sent. Nothing ties the two together, so each rename must be matched by its message,
// or the journal will not describe what is on disk.
class QueuedUndo : public ::testing::Test {
 protected:
  qmtest::ScopedAppLanguage language_{1};
  void SetUp() override {
    origin = dir / "origin";
    dest = dir / "dest";
    fs::create_directories(origin);
    fs::create_directories(dest);
    // Only the two starters are replaced. volume_of keeps its default unless a test needs the jobs
    // to compete for a disk.
    context.start_move_back = qmtest::start_fake_move_back;
    context.start_restore = qmtest::start_fake_restore;
  }

  static void move_file(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
  }

  // Ends the forward job and journals it; the new entry.
  JournalEntry& finish(const std::string& name, uint64_t done) {
    // The message is already in the channel when the drain starts, so one drain is enough to end
    // the job and add its entry. The error count is fixed at zero.
    h.send(name, progress::Finished{done, 0});
    drain_operations(h.queue, journal);
    return journal.entries.back();
  }

  // If the undo has already been settled or dropped, this still drains once, which is how its
  // final status is collected.
  std::vector<std::string> run_until_settled(const JournalEntry& entry) {
    return qmtest::run_frames(h.queue, journal, [&] { return !entry.undo_operation; });
  }

  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }

  qmtest::TempDir dir;
  fs::path origin, dest;
  QueueHarness h;
  Journal journal;
  UndoContext context;
};

TEST_F(QueuedUndo, ASkippedItemAndThePreexistingFileInItsPlaceStayPut) {
  write_file(origin / "a.txt", "A");
  write_file(origin / "b.txt", "B-new");
  write_file(dest / "b.txt", "B-old");
  // The name addresses the job's channel in later sends, while the returned id is what the queue's
  // own functions take.
  const auto id = h.add("mv", {}, seed::Move({origin / "a.txt", origin / "b.txt"}, dest), OperationKind::Move);
  move_file(origin / "a.txt", dest / "a.txt");
  // One of two files and 1 of 6 bytes: "A" is one byte and "B-new" five. Progress names the source
  // path, whereas the conflict below names the destination.
  h.send("mv", progress::Progress{origin / "a.txt", 1, 2, 1, 6});
  h.send("mv", progress::Conflict{dest / "b.txt"});
  // The conflict has to be drained into the queue before it can be answered.
  drain_operations(h.queue, journal);
  answer_conflict(h.queue, id, quillops::conflict::Skip{});
  // One file done, not two, because the skipped one does not count.
  auto& entry = finish("mv", 1);
  ASSERT_EQ(entry.undo_state, UndoState::Undoable);

  // The call only queues the job, so its status speaks of the queue. The result arrives through
  // the frames run later.
  auto result = undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(result.status, "Undoing the move: the job is in the queue.");
  EXPECT_FALSE(entry.undone);  // not before the job has run
  ASSERT_TRUE(entry.undo_operation);
  EXPECT_EQ(find_operation(h.queue, *entry.undo_operation)->label, "Undo the move to " + origin.string());
  EXPECT_EQ(undo_entry(journal, h.queue, entry.id, context).status, std::nullopt);  // no second job

  auto statuses = run_until_settled(entry);
  EXPECT_EQ(statuses, std::vector<std::string>{"Move undone."});
  EXPECT_TRUE(entry.undone);
  EXPECT_EQ(read_file(origin / "a.txt"), "A");
  EXPECT_EQ(read_file(origin / "b.txt"), "B-new");
  EXPECT_EQ(read_file(dest / "b.txt"), "B-old");
  EXPECT_EQ(names_in(dest), std::set<std::string>{"b.txt"});
  // An entry already undone is passed over silently, just like one whose undo is still
  // outstanding.
  EXPECT_EQ(undo_entry(journal, h.queue, entry.id, context).status, std::nullopt);
}

TEST_F(QueuedUndo, AMergeIntoAnExistingFolderTakesBackOnlyWhatItBroughtUnderTheNamesItUsed) {
  write_file(origin / "dir/x", "X");
  write_file(origin / "dir/y", "Y");
  write_file(dest / "dir/old", "O");
  write_file(dest / "dir/y", "Y-old");
  const auto id = h.add("mv", {}, seed::Move({origin / "dir"}, dest), OperationKind::Move);
  move_file(origin / "dir/x", dest / "dir/x");
  h.send("mv", progress::Progress{origin / "dir/x", 1, 2, 1, 2});
  h.send("mv", progress::Conflict{dest / "dir/y"});
  drain_operations(h.queue, journal);
  // The later Progress message names only the source dir/y, so the new name has to come from this
  // answer. Without it the undo would take the old y from dest.
  answer_conflict(h.queue, id, quillops::conflict::Rename{"y (2)"});
  move_file(origin / "dir/y", dest / "dir/y (2)");
  fs::remove(origin / "dir");  // the worker removes the emptied source folder
  h.send("mv", progress::Progress{origin / "dir/y", 2, 2, 2, 2});
  auto& entry = finish("mv", 2);
  // dest/dir was there before the move, so it must not be recorded as something to take back.
  EXPECT_TRUE(std::get<journal_action::Move>(entry.action).created_folders.empty());

  undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "dir/x"), "X");
  EXPECT_EQ(read_file(origin / "dir/y"), "Y");
  // The y left here is the old file; "y (2)" has gone back to origin under its first name.
  EXPECT_EQ(names_in(dest / "dir"), (std::set<std::string>{"old", "y"}));
  EXPECT_EQ(read_file(dest / "dir/y"), "Y-old");
}

TEST_F(QueuedUndo, AFolderTheMoveCreatedGoesBackWithItsEmptySubfolders) {
  write_file(origin / "tree/f", "F");
  fs::create_directories(origin / "tree/empty");
  h.add("mv", {}, seed::Move({origin / "tree"}, dest), OperationKind::Move);
  // Folders are made without any message, so the progress below counts just the one file.
  fs::create_directories(dest / "tree/empty");
  move_file(origin / "tree/f", dest / "tree/f");
  fs::remove(origin / "tree/empty");
  fs::remove(origin / "tree");
  h.send("mv", progress::Progress{origin / "tree/f", 1, 1, 1, 1});
  auto& entry = finish("mv", 1);
  // Only the top folder is recorded. It covers tree/empty, which the move back reaches by walking
  // down from tree.
  EXPECT_EQ(std::get<journal_action::Move>(entry.action).created_folders,
            (std::vector<MovedItem>{{origin / "tree", dest / "tree"}}));

  undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "tree/f"), "F");
  // No moved item names this folder, so it can only come from the pass over created folders that
  // follows the files.
  EXPECT_TRUE(fs::is_directory(origin / "tree/empty"));
  EXPECT_FALSE(fs::exists(dest / "tree"));
}

TEST_F(QueuedUndo, ChangesSinceTheMoveRefuseItBeforeAnythingIsQueued) {
  write_file(dest / "a", "A");
  write_file(dest / "b", "B");
  // The entry is built by hand, with no forward job behind it: the pairs give each item's old and
  // new place, and no folder is listed as created.
  journal.entries.push_back(journal_entry_move(take_journal_id(journal), {origin / "a", origin / "b"}, dest,
                                               {{origin / "a", dest / "a"}, {origin / "b", dest / "b"}}, {}, 2, true));
  auto& entry = journal.entries.back();

  fs::remove(dest / "b");
  // The file a could still go back, but one missing item refuses the whole undo, so nothing is
  // left half done.
  auto gone = undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(gone.status, "Cannot undo: \u00ab " + (dest / "b").string() +
                             " \u00bb no longer exists at destination: undo refused");
  EXPECT_TRUE(h.queue.operations.empty());
  EXPECT_FALSE(entry.undone);
  EXPECT_FALSE(entry.undo_error);  // told on the status line, not in the row

  // Restoring b lets the missing-item check pass, so the next refusal is due to the occupied place
  // alone.
  write_file(dest / "b", "B");
  write_file(origin / "a", "someone else's");
  auto taken = undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(taken.status, "Cannot undo: \u00ab " + (origin / "a").string() +
                              " \u00bb already exists: undo refused to avoid overwriting it");
  EXPECT_TRUE(h.queue.operations.empty());

  // Neither refusal used up the entry: once the place is free, the same one can be undone.
  fs::remove(origin / "a");
  undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Move undone."});
  EXPECT_FALSE(entry.undo_error);
  EXPECT_EQ(read_file(origin / "b"), "B");
}

TEST_F(QueuedUndo, AFailedUndoJobLeavesTheEntryRetryableWithWhatIsLeft) {
  // Every path is placed on one volume, so the undo job must wait for the blocker. That gives the
  // test a gap between the checks and the actual move.
  context.volume_of = [](const fs::path&) { return std::optional<std::string>("/vol"); };
  h.add("blocker", {"/vol"});
  write_file(dest / "a", "A");
  write_file(dest / "b", "B");
  journal.entries.push_back(journal_entry_move(take_journal_id(journal), {origin / "a", origin / "b"}, dest,
                                               {{origin / "a", dest / "a"}, {origin / "b", dest / "b"}}, {}, 2, true));
  auto& entry = journal.entries.back();
  undo_entry(journal, h.queue, entry.id, context);
  auto& job = *find_operation(h.queue, *entry.undo_operation);
  EXPECT_TRUE(job.waiting());
  EXPECT_EQ(job.wait_reason, "/vol");
  // Origin and destination both map to /vol, which is listed once.
  EXPECT_EQ(job.volumes, std::vector<std::string>{"/vol"});

  write_file(origin / "a", "NEW");  // appears while the job waits for its disk
  // Ending the blocker frees the volume, and the undo job starts in one of the frames that follow.
  h.send("blocker", progress::Finished{0, 0});
  auto statuses = run_until_settled(entry);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], "Cannot undo: 1 item(s) could not be put back (\u00ab " + (dest / "a").string() +
                             " \u00bb : File exists)");
  EXPECT_FALSE(entry.undone);
  // The row keeps the same reason as the status line, without the prefix "Cannot undo: ".
  EXPECT_EQ(entry.undo_error, statuses[0].substr(std::string("Cannot undo: ").size()));
  // b is back and drops out of the list. Were it kept, the retry would be refused because b no
  // longer exists at the destination.
  EXPECT_EQ(std::get<journal_action::Move>(entry.action).moved, (std::vector<MovedItem>{{origin / "a", dest / "a"}}));
  EXPECT_EQ(read_file(origin / "a"), "NEW");  // never overwritten
  EXPECT_EQ(read_file(dest / "a"), "A");
  EXPECT_EQ(read_file(origin / "b"), "B");

  fs::remove(origin / "a");
  // A failed undo does not move the entry out of turn: it is still the one the next undo picks.
  EXPECT_EQ(next_undo_entry(journal), entry.id);
  undo_most_recent(journal, h.queue, context);
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Move undone."});
  EXPECT_EQ(read_file(origin / "a"), "A");
}

TEST_F(QueuedUndo, ACancelledOrInterruptedUndoJobIsNeverCountedAsUndone) {
  context.volume_of = [](const fs::path&) { return std::optional<std::string>("/vol"); };
  h.add("blocker", {"/vol"});
  write_file(dest / "a", "A");
  journal.entries.push_back(
      journal_entry_move(take_journal_id(journal), {origin / "a"}, dest, {{origin / "a", dest / "a"}}, {}, 1, true));
  auto& entry = journal.entries.back();
  undo_entry(journal, h.queue, entry.id, context);
  // No worker ever started, so no message will come from one. The journal must settle from the
  // job's removal.
  cancel_operation(h.queue, *entry.undo_operation);  // still waiting: removed at once
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Cannot undo: the undo job was canceled"});
  EXPECT_FALSE(entry.undone);

  // Only the handle is kept. The worker's ends are destroyed with the temporary pair, as if the
  // worker had died without a final message.
  context.start_move_back = [](MoveBackJob) { return quillops::make_operation_channels("dies").first; };
  h.send("blocker", progress::Finished{0, 0});
  // The blocker has to be gone first, or the second job would wait for the volume instead of
  // starting and meeting the dead worker.
  drain_operations(h.queue, journal);
  undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(run_until_settled(entry),
            std::vector<std::string>{"Cannot undo: The operation stopped unexpectedly (details in the diagnostic log)."});
  EXPECT_FALSE(entry.undone);
  EXPECT_EQ(read_file(dest / "a"), "A");
}

// Adds a folder that plays the bin, with deletions described by entries made by hand.
class TrashUndo : public QueuedUndo {
 protected:
  void SetUp() override {
    // The base sets origin and the fake starters, which the entries and the restore depend on.
    QueuedUndo::SetUp();
    bin = dir / "bin";
    fs::create_directories(bin);
  }
  quillops::RecycleBinEntry trash(const std::string& name, const std::string& content) {
    write_file(bin / (name + ".trashed"), content);
    // The id is the file's path in the bin, which the fake worker renames to the first field. The
    // bin name differs from the original, so only the id leads to the content.
    return {origin / name, (bin / (name + ".trashed")).string(), name, origin, 1};
  }
  fs::path bin;
};

TEST_F(TrashUndo, RestoreStartsAtOnceAndConfirmsOnlyWhenEverythingIsBack) {
  // Another job is running throughout, to show that the restore does not queue behind it.
  h.add("busy", {"/"});
  journal.entries.push_back(journal_entry_delete(take_journal_id(journal), {origin / "x", origin / "y"}, false, 2,
                                                 true, {trash("x", "X"), trash("y", "Y")}));
  auto& entry = journal.entries.back();
  auto queued = undo_most_recent(journal, h.queue, context);
  EXPECT_EQ(queued.status, "Restore from the Recycle Bin started.");
  auto& job = *find_operation(h.queue, *entry.undo_operation);
  EXPECT_EQ(job.kind, OperationKind::Restore);
  EXPECT_EQ(job.label, "Restore 2 item(s) from the Recycle Bin");
  EXPECT_TRUE(job.volumes.empty());
  EXPECT_TRUE(job.running());  // whatever else runs
  // Without a seed there is nothing to build a journal entry from when the job ends.
  EXPECT_FALSE(job.undo_seed);
  EXPECT_FALSE(entry.undone);

  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Restored from the Recycle Bin."});
  EXPECT_TRUE(entry.undone);
  EXPECT_EQ(read_file(origin / "x"), "X");
  EXPECT_EQ(read_file(origin / "y"), "Y");
  EXPECT_EQ(journal.entries.size(), 1u);  // the undo job makes no entry
}

TEST_F(TrashUndo, AnItemThatCannotComeBackKeepsTheEntryOpenForARetry) {
  journal.entries.push_back(journal_entry_delete(take_journal_id(journal), {origin / "x", origin / "y"}, false, 2,
                                                 true, {trash("x", "X"), trash("y", "Y")}));
  auto& entry = journal.entries.back();
  // Unlike a move's undo, an occupied place does not refuse the restore up front. The job runs,
  // brings x back and reports y as failed.
  write_file(origin / "y", "new y");
  undo_entry(journal, h.queue, entry.id, context);
  auto statuses = run_until_settled(entry);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].starts_with("Cannot undo: 1 item(s) could not be put back"));
  EXPECT_FALSE(entry.undone);
  const auto& left = std::get<journal_action::Trash>(entry.action).entries;
  // Only y is left. Keeping x would make the retry collide with the file it has already restored.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, origin / "y");
  EXPECT_EQ(read_file(origin / "y"), "new y");

  // Moving the newer file aside frees the place without losing it, and the retry then handles y
  // alone.
  fs::rename(origin / "y", dir / "y moved aside");
  undo_entry(journal, h.queue, entry.id, context);
  EXPECT_EQ(run_until_settled(entry), std::vector<std::string>{"Restored from the Recycle Bin."});
  EXPECT_EQ(read_file(origin / "y"), "Y");
  EXPECT_EQ(read_file(origin / "x"), "X");
}

}  // namespace
