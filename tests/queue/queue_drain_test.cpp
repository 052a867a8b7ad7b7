// The frame's drain against fake workers on real channels.
#include <gtest/gtest.h>

#include "queue_harness.h"
#include "app_language.h"
#include "queue/queue_text.h"
#include "case_names.h"

using namespace quillmoor;
using qmtest::QueueHarness;
namespace progress = quillops::progress;

namespace {

// Members are built in this order and destroyed in reverse, so the language is in place before the
// harness exists and until it is gone. Tests queue messages with h.send; the records change only
// when a drain reads them.
class Drain : public ::testing::Test {
 protected:
  qmtest::ScopedAppLanguage language_{1};
  QueueHarness h;
};

TEST_F(Drain, StartedAndProgressKeepTheCountersAndTheCurrentItem) {
  const auto id = h.add("a", {"/"});
  h.send("a", progress::Started{3, 300});
  h.send("a", progress::Progress{"/src/bad\xff name", 1, 3, 100, 300});
  drain_operation_messages(h.queue);
  const auto& op = h.op(id);
  EXPECT_EQ(op.files_total, 3u);
  EXPECT_EQ(op.bytes_total, 300u);
  EXPECT_EQ(op.files_done, 1u);
  EXPECT_EQ(op.bytes_done, 100u);
  // The invalid byte 0xFF is shown as U+FFFD, whose UTF-8 form is EF BF BD, so the current item is
  // always printable text.
  EXPECT_EQ(op.current_item, "/src/bad\xEF\xBF\xBD name");
}

TEST_F(Drain, ProgressInsideAFileMovesTheBytesButNoFileIsDoneOrMoved) {
  const auto id = h.add("mv", {}, seed::Move{{"/o/big"}, "/d"}, OperationKind::Move);
  h.send("mv", progress::Started{1, 300});
  h.send("mv", progress::WithinFile{"/o/big", 100, 300});
  drain_operation_messages(h.queue);
  EXPECT_EQ(h.op(id).bytes_done, 100u);
  EXPECT_EQ(h.op(id).files_done, 0u);
  EXPECT_EQ(h.op(id).current_item, "/o/big");
  // The file never gets a Progress message, only bytes, and the job ends with an error. No pair
  // may be recorded for it, or an undo would try to move back a file that never arrived.
  h.send("mv", progress::WithinFile{"/o/big", 200, 300});
  h.send("mv", progress::Finished{0, 1});
  auto result = drain_operation_messages(h.queue);
  ASSERT_EQ(result.finished_jobs.size(), 1u);
  EXPECT_TRUE(std::get<seed::Move>(result.finished_jobs[0].seed).moved.empty());
}

TEST_F(Drain, AQuestionStopsThatRecordForTheFrameButNotTheOthers) {
  const auto a = h.add("a", {"/"});
  // A different volume from the first job, so both run at once; with "/" for both, this one would
  // wait and its channel would not be read.
  const auto b = h.add("b", {"/mnt/d"});
  h.send("a", progress::Conflict{"/dst/report.txt"});
  h.send("a", progress::Progress{"/src/next", 2, 9, 0, 0});
  h.send("b", progress::TrashFailed{"/mnt/d/x", "no bin"});
  h.send("b", progress::Progress{"/mnt/d/y", 1, 2, 0, 0});
  drain_operation_messages(h.queue);
  EXPECT_EQ(h.op(a).pending_conflict, fs::path("/dst/report.txt"));
  EXPECT_EQ(h.op(a).conflict_name, "report.txt");
  EXPECT_EQ(h.op(a).files_done, 0u);  // the Progress waits for the next frame
  ASSERT_TRUE(h.op(b).pending_trash_failed);
  EXPECT_EQ(h.op(b).pending_trash_failed->second, "no bin");
  EXPECT_EQ(h.op(b).files_done, 0u);
  // The pause lasts for one drain and not until the answer: the Progress left in each channel is
  // read now, while the conflict stays open.
  drain_operation_messages(h.queue);
  EXPECT_EQ(h.op(a).files_done, 2u);
  EXPECT_EQ(h.op(b).files_done, 1u);
  EXPECT_TRUE(h.op(a).pending_conflict);  // still unanswered
}

TEST_F(Drain, ALaterQuestionReplacesAnUnansweredOne) {
  const auto a = h.add("a", {});
  h.send("a", progress::Conflict{"/d/one"});
  drain_operation_messages(h.queue);
  h.send("a", progress::Conflict{"/"});
  drain_operation_messages(h.queue);
  EXPECT_EQ(h.op(a).pending_conflict, fs::path("/"));
  EXPECT_EQ(h.op(a).conflict_name, "");  // no file name
}

// The new name a conflict proposes is the file's own bytes, UTF-8 or not:
// Rename with it untouched names that file, never a U+FFFD stand-in of it.
TEST_F(Drain, AConflictProposesTheExactBytesOfTheName) {
  const auto a = h.add("a", {});
  h.send("a", progress::Conflict{"/dst/caf\xE9 \xFF.txt"});
  drain_operation_messages(h.queue);
  // Unlike current_item, which replaces invalid bytes for display, this name may be used for a
  // real file and so keeps them.
  EXPECT_EQ(h.op(a).conflict_name, "caf\xE9 \xFF.txt");
}

TEST_F(Drain, ErrorsTrashedAndFinishedFeedTheJournalStep) {
  const auto id = h.add("del", {"/"}, seed::Delete{false, {"/a/x", "/a/y"}}, OperationKind::Delete);
  quillops::RecycleBinEntry old{"/a/old", "1", "old", "/a", 1};
  quillops::RecycleBinEntry x{"/a/x", "2", "x", "/a", 2};
  h.send("del", progress::Trashed{{old}});
  h.send("del", progress::Trashed{{x}});  // replaces the previous list
  h.send("del", progress::Finished{2, 0});
  // Moves the harness clock on between adding and draining, so ended_at can be told apart from the
  // time the job was added.
  h.now += std::chrono::seconds(1);
  auto result = drain_operation_messages(h.queue);
  const auto& op = h.op(id);
  EXPECT_TRUE(op.finished);
  EXPECT_EQ(op.ended_at, h.now);
  EXPECT_EQ(op.files_done, 2u);
  // The seed and the bin entries have been handed over to the finished job, so the record keeps
  // nothing that could be journaled a second time.
  EXPECT_FALSE(op.undo_seed);
  EXPECT_TRUE(op.recycle_entries.empty());
  ASSERT_EQ(result.finished_jobs.size(), 1u);
  EXPECT_EQ(result.finished_jobs[0].done, 2u);
  EXPECT_TRUE(result.finished_jobs[0].no_errors);
  EXPECT_EQ(result.finished_jobs[0].recycle_entries, std::vector<quillops::RecycleBinEntry>{x});
  // Log texts stay French although the fixture sets the interface language to 1.
  EXPECT_EQ(h.logs.back(), std::make_pair(QueueLogLevel::Info, std::string("Operation terminee : del (2 fichier(s))")));
}

// lines counts the heading as well as the error rows: 3 errors give 1 + 3 = 4 lines, and 12 errors
// give 1 + 10 = 11.
struct FinishLogCase {
  size_t errors;
  size_t lines;
};

class FinishLog : public ::testing::TestWithParam<FinishLogCase> {};

TEST_P(FinishLog, WarnRecordListsAtMostTenErrorRows) {
  QueueHarness h;
  const auto id = h.add("copy", {});
  for (size_t i = 0; i < GetParam().errors; ++i)
    h.send("copy", progress::ItemError{"/s/f" + std::to_string(i), "denied"});
  h.send("copy", progress::Finished{7, GetParam().errors});
  auto result = drain_operation_messages(h.queue);
  // The limit of ten applies to the log text only; the record keeps each error.
  EXPECT_EQ(h.op(id).errors.size(), GetParam().errors);
  EXPECT_TRUE(result.finished_jobs.empty());  // no seed, no journal entry
  const auto& [level, text] = h.logs.back();
  EXPECT_EQ(level, QueueLogLevel::Warn);
  EXPECT_TRUE(text.starts_with("Operation terminee avec " + std::to_string(GetParam().errors) + " erreur(s) : copy\n"));
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, GetParam().lines);
  EXPECT_NE(text.find("\n/s/f0 : denied"), std::string::npos);
  // Rows are numbered from 0, so f9 is the tenth and f10 the first one left out.
  EXPECT_EQ(text.find("/s/f10 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, FinishLog, ::testing::Values(FinishLogCase{3, 4}, FinishLogCase{12, 11}),
    qmtest::case_names([](const FinishLogCase& c) { return std::to_string(c.errors) + " errors"; }));

TEST_F(Drain, FinishedWithErrorsKeepsTheSeedWithTheErrorFlag) {
  h.add("mv", {}, seed::Move{{"/o/a"}, "/d"}, OperationKind::Move);
  h.send("mv", progress::ItemError{"/o/a", "busy"});
  h.send("mv", progress::Finished{0, 1});
  auto result = drain_operation_messages(h.queue);
  // Errors do not drop the job as a cancel does: it is still handed to the journal, with the flag
  // cleared.
  ASSERT_EQ(result.finished_jobs.size(), 1u);
  EXPECT_FALSE(result.finished_jobs[0].no_errors);
}

TEST_F(Drain, CancelledDropsTheSeed) {
  const auto id = h.add("mv", {}, seed::Move{{"/o/a"}, "/d"}, OperationKind::Move);
  // One of two files has already moved when the cancel arrives, and still no finished job comes
  // out, so the journal gets no entry for it.
  h.send("mv", progress::Progress{"/o/a", 1, 2, 0, 0});
  h.send("mv", progress::Cancelled{});
  auto result = drain_operation_messages(h.queue);
  EXPECT_TRUE(result.operation_ended);
  EXPECT_TRUE(result.finished_jobs.empty());
  EXPECT_TRUE(h.op(id).cancelled);
  EXPECT_FALSE(h.op(id).undo_seed);
}

TEST_F(Drain, AWorkerThatDiesIsShownInterruptedInTheInterfaceLanguage) {
  for (uint8_t lang : {uint8_t{1}, uint8_t{0}}) {
    app_language = lang;
    // A fresh harness for each language, so the records and logs of the first pass cannot satisfy
    // the checks of the second.
    QueueHarness q;
    const auto id = q.add("job", {}, seed::Copy{{"/a"}, "/b"});
    q.send("job", progress::Progress{"/a", 1, 8, 0, 0});
    // The worker goes away without a Finished or Cancelled message. The drain must first read what
    // is left in the channel and only then declare the job interrupted.
    q.kill("job");
    auto result = drain_operation_messages(q.queue);
    const auto& op = q.op(id);
    EXPECT_TRUE(op.finished);
    EXPECT_TRUE(op.interrupted());
    EXPECT_FALSE(op.cancelled);
    EXPECT_EQ(op.files_done, 1u);  // the Progress before the death still counts
    ASSERT_EQ(op.errors.size(), 1u);
    // The error concerns the whole job and no single file, hence the empty path.
    EXPECT_TRUE(op.errors[0].path.empty());
    EXPECT_EQ(op.errors[0].message,
              lang == 1 ? "The operation stopped unexpectedly (details in the diagnostic log)."
                        : "L'operation s'est arretee de facon inattendue (details dans le journal de diagnostic).");
    // The job had a seed, but with no final message it is not passed on to the journal.
    EXPECT_TRUE(result.finished_jobs.empty());
    EXPECT_TRUE(result.operation_ended);
    EXPECT_EQ(q.logs.back(),
              std::make_pair(QueueLogLevel::Error,
                             std::string("Operation interrompue (thread de fond arrete sans signaler sa fin) : job")));
  }
}

TEST_F(Drain, MessagesAfterTheFinalOneAreNeverRead) {
  const auto id = h.add("a", {});
  h.send("a", progress::Finished{1, 0});
  h.send("a", progress::ItemError{"/late", "x"});
  drain_operation_messages(h.queue);
  // Drained twice, so the late error is shown to be ignored in the same frame and in the next one
  // too.
  drain_operation_messages(h.queue);
  EXPECT_TRUE(h.op(id).errors.empty());
}

TEST_F(Drain, TwoJobsEndingInOneFrameAreJournaledInHandlingOrderThenScheduledOnce) {
  h.add("first", {"/"}, seed::Copy{{"/s/1"}, "/d"});
  h.add("second", {"/mnt/e"}, seed::Delete{true, {"/mnt/e/x"}});
  // The job that waits for both volumes starts only after both entries are in.
  size_t entries_when_started = 0;
  // Passed without a seed, so this job can never add a journal entry of its own and disturb the
  // count.
  const auto w = enqueue_operation(h.queue, OperationKind::Copy, "waiting", {"/", "/mnt/e"}, std::nullopt,
                                   [&, start = h.starter("waiting")]() mutable {
                                     // Takes the journal's size at the moment of starting. A value
                                     // of 2 shows that recording comes before scheduling; the
                                     // other order would give 0.
                                     entries_when_started = h.journal.entries.size();
                                     return start();
                                   });
  // Sent in the reverse of queue order on purpose: "first" must still get id 1, because records
  // are handled in the order they were added.
  h.send("second", progress::Finished{1, 0});
  h.send("first", progress::Finished{4, 0});
  auto frame = drain_operations(h.queue, h.journal);
  EXPECT_TRUE(frame.drained.operation_ended);
  EXPECT_TRUE(h.op(w).running());
  // Two jobs end in this frame and each frees a volume, yet the waiting job is started once.
  EXPECT_EQ(h.log_count("Demarrage operation : waiting"), 1u);
  EXPECT_EQ(entries_when_started, 2u);

  const Journal& journal = h.journal;
  ASSERT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(journal.entries[0].id, 1u);
  EXPECT_TRUE(std::holds_alternative<journal_action::Copy>(journal.entries[0].action));
  EXPECT_EQ(journal.entries[1].id, 2u);
  EXPECT_TRUE(std::holds_alternative<journal_action::PermanentDelete>(journal.entries[1].action));
  EXPECT_EQ(journal.next_journal_id, 3u);
}

TEST_F(Drain, WaitingRecordsAreNotPolledButCountAsUnfinished) {
  h.add("a", {"/"});
  // Shares "/" with the job before it, so it has to wait. It has no worker to read from, but still
  // counts as unfinished.
  h.add("b", {"/"});
  auto result = drain_operation_messages(h.queue);
  EXPECT_TRUE(result.has_unfinished);
  EXPECT_FALSE(result.operation_ended);
  EXPECT_FALSE(result.next_expiry);
}

// The exact pairs a move produced, from its Progress messages and the
// answers the user gave to its conflicts.
TEST_F(Drain, MoveSeedRecordsWhereEachFileWentIncludingRenamesAndNotSkips) {
  const auto id = h.add("mv", {}, seed::Move{{"/o/a.txt", "/o/dir", "/o/c.txt"}, "/d"}, OperationKind::Move);
  h.send("mv", progress::Started{5, 0});
  h.send("mv", progress::Progress{"/o/a.txt", 1, 5, 0, 0});
  h.send("mv", progress::Conflict{"/d/dir/x"});
  // Each answer below follows a drain, because the question has to be pending on the record before
  // it can be answered.
  drain_operation_messages(h.queue);
  answer_conflict(h.queue, id, quillops::conflict::Rename{"x (2)"});
  // The renamed target exists too: asked again, renamed again.
  h.send("mv", progress::Conflict{"/d/dir/x (2)"});
  drain_operation_messages(h.queue);
  answer_conflict(h.queue, id, quillops::conflict::Rename{"x (3)"});
  // The last rename given applies, so the target is "x (3)" in the destination's dir folder. It
  // applies to this file alone: z, which comes later, keeps its name.
  h.send("mv", progress::Progress{"/o/dir/x", 2, 5, 0, 0});
  h.send("mv", progress::Conflict{"/d/dir/y"});
  drain_operation_messages(h.queue);
  answer_conflict(h.queue, id, quillops::conflict::Skip{});
  // After the skip the next Progress is for another file. It must get its own target from its path
  // below /o, giving /d/dir/sub/z, and the skipped y leaves no pair.
  h.send("mv", progress::Progress{"/o/dir/sub/z", 3, 5, 0, 0});
  h.send("mv", progress::Conflict{"/d/c.txt"});
  drain_operation_messages(h.queue);
  answer_conflict(h.queue, id, quillops::conflict::Overwrite{});
  h.send("mv", progress::Progress{"/o/c.txt", 4, 5, 0, 0});
  h.send("mv", progress::Progress{"/elsewhere/q", 5, 5, 0, 0});  // not under any source: never moved back
  h.send("mv", progress::Finished{5, 0});
  auto result = drain_operation_messages(h.queue);
  ASSERT_EQ(result.finished_jobs.size(), 1u);
  const auto& move = std::get<seed::Move>(result.finished_jobs[0].seed);
  EXPECT_EQ(move.moved, (std::vector<MovedItem>{{"/o/a.txt", "/d/a.txt"},
                                                {"/o/dir/x", "/d/dir/x (3)"},
                                                {"/o/dir/sub/z", "/d/dir/sub/z"},
                                                {"/o/c.txt", "/d/c.txt"}}));
}

// Calls the seed functions directly, in the order the messages would arrive. Both sources map to
// /d/f, and the second Progress follows a conflict on that path without a rename, so /d/f now
// holds the file from /o2. Keeping the first pair would move that file back to /o1.
TEST_F(Drain, AFileThatReplacedAnotherOfTheSameMoveIsTheOnlyOneMovedBack) {
  seed::Move move{{"/o1/f", "/o2/f"}, "/d"};
  note_move_progress(move, "/o1/f");
  note_move_conflict(move, "/d/f");
  note_move_progress(move, "/o2/f");  // answered Replace
  note_move_finished(move);
  EXPECT_EQ(move.moved, (std::vector<MovedItem>{{"/o2/f", "/d/f"}}));
}

}  // namespace
