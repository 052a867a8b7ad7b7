/*
 * Exercises the queue's scheduling rules from enqueue to expiry. Adding a job starts it at once if
 * none of its volumes is held by a running job; otherwise it waits with the blocking volume as its
 * reason. Workers are channel ends held by the harness, so a test sends a worker's message, calls
 * drain_operations to let the queue act on it, and then reads the records, the log and the
 * controls sent back. Time comes from the harness clock, which moves only when a test changes it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "queue_harness.h"

using namespace quillmoor;
using qmtest::QueueHarness;
namespace control = quillops::control;
namespace progress = quillops::progress;

namespace {

struct Job {
  std::string label;
  std::vector<std::string> volumes;
};

struct ScheduleCase {
  const char* name;
  std::vector<Job> jobs;  // enqueued in this order
  // Labels in the order their starters ran, which can differ from the order of jobs.
  std::vector<std::string> started;
  // A label missing from this map must be running, so the map also tells the test which jobs are
  // expected to wait.
  std::map<std::string, std::string> reasons;  // waiting label -> wait reason
};

// GoogleTest calls this overload when it prints a parameter, so a failure shows the row's name
// instead of a dump of the struct's bytes.
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class ScheduleTable : public ::testing::TestWithParam<ScheduleCase> {};

// No message is sent here, so whatever runs was started by the add calls alone.
TEST_P(ScheduleTable, StartsWhatIsFreeAndNamesWhatHoldsTheRestBack) {
  const auto& c = GetParam();
  QueueHarness h;
  for (const auto& job : c.jobs) h.add(job.label, job.volumes);
  EXPECT_EQ(h.started, c.started);
  for (const auto& op : h.queue.operations) {
    auto it = c.reasons.find(op.label);
    if (it == c.reasons.end()) {
      EXPECT_TRUE(op.running()) << op.label;
      EXPECT_FALSE(op.wait_reason) << op.label;
    } else {
      EXPECT_TRUE(op.waiting()) << op.label;
      EXPECT_EQ(op.wait_reason, it->second) << op.label;
    }
  }
  // The scheduler writes one line for each start, and a job that waits writes none with this
  // prefix.
  EXPECT_EQ(h.log_count("Demarrage operation : "), c.started.size());
}

// The reason follows the waiting job's own volume order. In the second row b lists /mnt/e, /mnt/c,
// /mnt/d; /mnt/e is free, so /mnt/c is named even though a lists /mnt/d first. In the last row b
// waits for /mnt/c and also wants /mnt/d, but a waiting job reserves nothing, so c takes /mnt/d
// and overtakes it. A job without volumes cannot collide with another and starts at once.
INSTANTIATE_TEST_SUITE_P(
    Volumes, ScheduleTable,
    ::testing::Values(
        ScheduleCase{"same_disks_wait", {{"a", {"/", "/mnt/d"}}, {"b", {"/", "/mnt/d"}}}, {"a"}, {{"b", "/"}}},
        ScheduleCase{"reason_is_first_own_busy_volume",
                     {{"a", {"/mnt/d", "/mnt/c"}}, {"b", {"/mnt/e", "/mnt/c", "/mnt/d"}}},
                     {"a"},
                     {{"b", "/mnt/c"}}},
        ScheduleCase{"later_job_on_other_disk_starts_first",
                     {{"a", {"/mnt/c"}}, {"b", {"/mnt/c"}}, {"c", {"/mnt/e"}}},
                     {"a", "c"},
                     {{"b", "/mnt/c"}}},
        ScheduleCase{"no_volumes_never_waits", {{"a", {"/"}}, {"b", {}}, {"c", {}}}, {"a", "b", "c"}, {}},
        ScheduleCase{"disjoint_run_together", {{"a", {"/"}}, {"b", {"/mnt/d"}}}, {"a", "b"}, {}},
        ScheduleCase{"waiting_job_claims_nothing",
                     {{"a", {"/mnt/c"}}, {"b", {"/mnt/c", "/mnt/d"}}, {"c", {"/mnt/d"}}},
                     {"a", "c"},
                     {{"b", "/mnt/c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One drain both ends a and starts b. If the scheduling ran before the messages were read, b would
// lose a frame, and its start would not be the last log line.
TEST(Schedule, WaitingJobStartsInTheFrameItsBlockerEnds) {
  QueueHarness h;
  const auto a = h.add("a", {"/mnt/c"});
  const auto b = h.add("b", {"/mnt/c"});
  h.send("a", progress::Finished{1, 0});
  auto result = drain_operations(h.queue, h.journal).drained;
  EXPECT_TRUE(result.operation_ended);
  EXPECT_TRUE(h.op(a).finished);
  EXPECT_TRUE(h.op(b).running());
  EXPECT_FALSE(h.op(b).wait_reason);
  EXPECT_EQ(h.op(b).started_at, h.now);
  EXPECT_EQ(h.logs.back().second, "Demarrage operation : b");
}

// Starting by hand skips the volume check but not its effects: b holds / like other running jobs,
// so c, added later, still has to wait for it.
TEST(Schedule, StartNowIgnoresTheDiskRuleAndWritesNoLog) {
  QueueHarness h;
  h.add("a", {"/"});
  const auto b = h.add("b", {"/"});
  const auto logs = h.logs.size();
  start_operation_now(h.queue, b);
  EXPECT_TRUE(h.op(b).running());
  EXPECT_FALSE(h.op(b).wait_reason);
  EXPECT_EQ(h.logs.size(), logs);
  // The starter is used up by the first start, which keeps a second click from launching another
  // worker for the same job.
  start_operation_now(h.queue, b);  // no starter left: nothing
  EXPECT_EQ(h.started, (std::vector<std::string>{"a", "b"}));
  const auto c = h.add("c", {"/"});
  EXPECT_EQ(h.op(c).wait_reason, "/");
}

// A move swaps the job with the nearest waiting one and passes over running jobs in between. Queue
// order is start priority, so the swap decides who gets / when a ends.
TEST(Schedule, ReorderSwapsWaitingJobsOnlyAndChangesWhichStartsFirst) {
  QueueHarness h;
  h.add("a", {"/"});
  const auto b = h.add("b", {"/"});
  h.add("x", {});  // running, between the waiting ones
  const auto c = h.add("c", {"/"});
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& op : h.queue.operations) out.push_back(op.label);
    return out;
  };
  move_waiting_operation(h.queue, b, -1);  // first waiting: no-op
  move_waiting_operation(h.queue, c, +1);  // last waiting: no-op
  move_waiting_operation(h.queue, 1, -1);  // running: not among the waiting
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "b", "x", "c"}));
  // From a, b, x, c the waiting jobs are b and c. They trade places and x keeps its slot, giving
  // a, c, x, b.
  move_waiting_operation(h.queue, c, -1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "c", "x", "b"}));
  h.send("a", progress::Finished{0, 0});
  drain_operations(h.queue, h.journal);
  EXPECT_TRUE(h.op(c).running());
  // c took / in the same drain, so b is held back again.
  EXPECT_TRUE(h.op(b).waiting());
}

// Each toggle of a running job flips the flag and sends one matching message. A waiting job has no
// worker to tell, so its flag must stay false.
TEST(Schedule, PauseTogglesRunningJobsOnly) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/"});
  toggle_operation_pause(h.queue, b);  // waiting
  EXPECT_FALSE(h.op(b).paused);
  toggle_operation_pause(h.queue, a);
  EXPECT_TRUE(h.op(a).paused);
  toggle_operation_pause(h.queue, a);
  EXPECT_FALSE(h.op(a).paused);
  const auto sent = h.controls("a");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<control::Pause>(sent[0]));
  EXPECT_TRUE(std::holds_alternative<control::Resume>(sent[1]));
  toggle_operation_pause(h.queue, 99);  // unknown id: nothing
}

// The button pauses as long as one running job is not paused, and resumes only when all of them
// are. An empty queue does not count as all paused, and the waiting w neither blocks that state
// nor gets paused.
TEST(Schedule, PauseAllPausesTheOthersAndResumesOnlyWhenAllArePaused) {
  QueueHarness h;
  EXPECT_FALSE(all_operations_paused(h.queue));
  toggle_pause_all(h.queue);  // nothing running: nothing happens
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/mnt/d"});
  h.add("w", {"/"});  // waiting: never paused
  toggle_operation_pause(h.queue, a);
  // Discards a's own Pause, so the empty check below proves that pause-all sends nothing to a job
  // that is already paused.
  h.controls("a");
  EXPECT_FALSE(all_operations_paused(h.queue));
  toggle_pause_all(h.queue);
  EXPECT_TRUE(h.op(a).paused);
  EXPECT_TRUE(h.op(b).paused);
  EXPECT_TRUE(h.controls("a").empty());
  ASSERT_EQ(h.controls("b").size(), 1u);
  EXPECT_TRUE(all_operations_paused(h.queue));
  toggle_pause_all(h.queue);
  EXPECT_FALSE(h.op(a).paused);
  EXPECT_FALSE(h.op(b).paused);
  EXPECT_TRUE(std::holds_alternative<control::Resume>(h.controls("a").at(0)));
  EXPECT_TRUE(std::holds_alternative<control::Resume>(h.controls("b").at(0)));
}

// A waiting job has no worker, so its record can go at once and without a log line. A running job
// keeps its record until the worker confirms with its Cancelled message, and only the drain that
// reads it marks the record finished.
TEST(Schedule, CancelRemovesAWaitingJobAtOnceButOnlyAsksARunningOne) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/"});
  const auto logs = h.logs.size();
  cancel_operation(h.queue, b);
  EXPECT_EQ(find_operation(h.queue, b), nullptr);
  EXPECT_EQ(h.logs.size(), logs);
  cancel_operation(h.queue, a);
  // This has to stop the test on failure, because h.op dereferences the result of find_operation
  // without a check.
  ASSERT_NE(find_operation(h.queue, a), nullptr);
  EXPECT_TRUE(h.op(a).running());
  EXPECT_TRUE(std::holds_alternative<control::Cancel>(h.controls("a").at(0)));
  h.send("a", progress::Cancelled{});
  drain_operations(h.queue, h.journal);
  EXPECT_TRUE(h.op(a).finished);
  EXPECT_TRUE(h.op(a).cancelled);
  EXPECT_EQ(h.logs.back(), std::make_pair(QueueLogLevel::Info, std::string("Operation annulee : a")));
  cancel_operation(h.queue, 12345);  // unknown id: nothing
  EXPECT_EQ(h.queue.operations.size(), 1u);
}

// Asking for a cancel does not free the disk. The worker may still be writing until its final
// message, so b has to wait for that message and not for the click.
TEST(Schedule, CancellingTheBlockerStartsNothingUntilItEnds) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/"});
  cancel_operation(h.queue, a);
  EXPECT_TRUE(h.op(b).waiting());
  h.send("a", progress::Cancelled{});
  drain_operations(h.queue, h.journal);
  EXPECT_TRUE(h.op(b).running());
}

// Answering does two things, sending the reply to the worker and clearing the question in the
// record, for conflicts and for trash failures alike.
TEST(Schedule, AnswersGoToTheWorkerAndCloseTheQuestion) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto w = h.add("w", {"/"});
  h.send("a", progress::Conflict{"/d/x"});
  drain_operations(h.queue, h.journal);
  ASSERT_TRUE(h.op(a).pending_conflict);
  h.op(a).conflict_name = "typed";
  answer_conflict(h.queue, a, quillops::conflict::Rename{h.op(a).conflict_name});
  EXPECT_FALSE(h.op(a).pending_conflict);
  // The typed name outlives the answer; only the question itself is cleared.
  EXPECT_EQ(h.op(a).conflict_name, "typed");
  auto sent = h.controls("a");
  ASSERT_EQ(sent.size(), 1u);
  auto& answer = std::get<control::Conflict>(sent[0]).answer;
  EXPECT_EQ(std::get<quillops::conflict::Rename>(answer).new_name, "typed");

  h.send("a", progress::TrashFailed{"/d/y", "refused"});
  drain_operations(h.queue, h.journal);
  ASSERT_TRUE(h.op(a).pending_trash_failed);
  answer_trash_failed(h.queue, a, 3);
  EXPECT_FALSE(h.op(a).pending_trash_failed);
  // The number passes through unchanged.
  EXPECT_EQ(std::get<control::TrashFailedAnswer>(h.controls("a").at(0)).answer, 3);

  h.op(w).pending_conflict = "/stale";  // a record without a handle: cleared, nothing sent
  answer_conflict(h.queue, w, quillops::conflict::Skip{});
  EXPECT_FALSE(h.op(w).pending_conflict);
  answer_conflict(h.queue, 777, quillops::conflict::Skip{});  // unknown id: dropped
}

// With one record, index 1 is the first one outside. Both functions throw for a bad index instead
// of skipping it, so a caller's mistake is not hidden.
TEST(Schedule, IndexOutsideTheQueueIsABrokenInvariant) {
  QueueHarness h;
  h.add("a", {});
  EXPECT_THROW(pending_operation_volumes(h.queue, {3}), std::out_of_range);
  EXPECT_THROW(operation_ids_at(h.queue, {1}), std::out_of_range);
  // Index 0 gives id 1: positions start at zero, ids at one.
  EXPECT_EQ(operation_ids_at(h.queue, {0}), std::vector<uint64_t>{1});
}

// c took id 3 and its record is gone, yet d gets 4. An id kept by a view after a cancel can
// therefore not point at a newer job.
TEST(Schedule, IdsGrowByOneAndAreNeverReused) {
  QueueHarness h;
  EXPECT_EQ(h.add("a", {}), 1u);
  EXPECT_EQ(h.add("b", {"/"}), 2u);
  const auto c = h.add("c", {"/"});
  cancel_operation(h.queue, c);
  EXPECT_EQ(h.add("d", {}), 4u);
  EXPECT_EQ(h.queue.next_operation_id, 5u);
}

// A failed start must not escape to the caller or leave the record waiting. It ends as finished
// without a handle, carries the exception's text at the end of its error, and logs at error level.
TEST(Schedule, AStarterThatThrowsEndsTheRecordWithItsReason) {
  QueueHarness h;
  const auto id = enqueue_operation(h.queue, OperationKind::Copy, "boom", {"/"}, std::nullopt,
                                    []() -> quillops::OperationHandle { throw std::runtime_error("no thread"); });
  auto& op = h.op(id);
  EXPECT_TRUE(op.finished);
  EXPECT_FALSE(op.handle);
  ASSERT_EQ(op.errors.size(), 1u);
  EXPECT_TRUE(op.errors[0].message.ends_with("no thread"));
  EXPECT_EQ(h.logs.back().first, QueueLogLevel::Error);
  // The failed job no longer holds /, so the next one on that volume starts straight away.
  const auto next = h.add("next", {"/"});
  EXPECT_TRUE(h.op(next).running());
}

// Expiry with the fake clock: ages of finished records against 30 s.
struct ExpiryCase {
  // Ages and indices are matched by position: entry i of ages describes record i, and kept lists
  // the positions that survive, in order.
  const char* name;
  std::vector<std::optional<std::chrono::milliseconds>> ages;  // none: not finished
  std::vector<size_t> kept;                                    // indices of records kept
  // Time left until the next record is due; none when no finished record is still counting down.
  std::optional<std::chrono::milliseconds> next;
  std::optional<size_t> asking = std::nullopt;  // the record whose question waits
};

void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }

class ExpiryTable : public ::testing::TestWithParam<ExpiryCase> {};

// Records are put straight into their finished state, without messages, so that each can have its
// own age against the same instant.
TEST_P(ExpiryTable, RemovesRecordsThirtySecondsOldAndTellsWhenTheNextIsDue) {
  using namespace std::chrono;
  const auto& c = GetParam();
  QueueHarness h;
  for (size_t i = 0; i < c.ages.size(); ++i) {
    // The label is the index, which lets the surviving records be mapped back to table positions
    // after others have been removed.
    const auto id = h.add(std::to_string(i), {});
    if (c.ages[i]) {
      h.op(id).finished = true;
      // A negative age places the end after now, as if the clock had been set back.
      h.op(id).ended_at = h.now - *c.ages[i];
    }
    // An empty optional equals no index, so rows without a question leave every record alone.
    if (c.asking == i) h.op(id).pending_conflict = "/b/x";
  }
  const auto next = expire_finished_operations(h.queue, h.now);
  std::vector<size_t> kept;
  for (const auto& op : h.queue.operations) kept.push_back(std::stoul(op.label));
  EXPECT_EQ(kept, c.kept);
  if (c.next) {
    ASSERT_TRUE(next);
    EXPECT_EQ(duration_cast<milliseconds>(*next), *c.next);
  } else {
    EXPECT_FALSE(next);
  }
}

using std::chrono::milliseconds;
// A record leaves at 30000 ms exactly, so 29999 leaves 1 ms to go. In the mixed row 10000 has
// 20000 left and 25000 has 5000 left, so 5000 is reported and 31000 is removed. While a question
// waits, overdue records stay and report no due time, but 25000 still yields its 5000.
INSTANTIATE_TEST_SUITE_P(
    Clock, ExpiryTable,
    ::testing::Values(ExpiryCase{"nothing_finished", {std::nullopt}, {0}, std::nullopt},
                      ExpiryCase{"just_under_30s", {milliseconds(29999)}, {0}, milliseconds(1)},
                      ExpiryCase{"exactly_30s", {milliseconds(30000)}, {}, std::nullopt},
                      ExpiryCase{"clock_earlier_counts_as_zero", {milliseconds(-5000)}, {0}, milliseconds(30000)},
                      ExpiryCase{"smallest_remaining_wins_order_kept",
                                 {milliseconds(10000), std::nullopt, milliseconds(31000), milliseconds(25000)},
                                 {0, 1, 3},
                                 milliseconds(5000)},
                      // No row leaves while a question waits: the question would move under the pointer.
                      ExpiryCase{"a_waiting_question_keeps_every_row",
                                 {milliseconds(31000), std::nullopt, milliseconds(40000)},
                                 {0, 1, 2},
                                 std::nullopt,
                                 1},
                      ExpiryCase{"a_waiting_question_still_tells_the_next_due",
                                 {milliseconds(31000), std::nullopt, milliseconds(25000)},
                                 {0, 1, 2},
                                 milliseconds(5000),
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// next_expiry tells the caller how long it may sleep before drawing again. Moving the clock by
// exactly that time must be enough for the next drain to empty the queue.
TEST(Expiry, DrainAsksForAFrameWhenTheNextRecordLeaves) {
  QueueHarness h;
  h.add("a", {});
  h.send("a", progress::Finished{0, 0});
  auto first = drain_operations(h.queue, h.journal).drained;
  // Still true after the drain that read a's Finished message; it is false below, once the queue
  // is empty.
  EXPECT_TRUE(first.has_unfinished);
  ASSERT_TRUE(first.next_expiry);
  EXPECT_EQ(*first.next_expiry, std::chrono::seconds(30));
  h.now += std::chrono::seconds(30);
  auto later = drain_operations(h.queue, h.journal).drained;
  EXPECT_FALSE(later.has_unfinished);
  EXPECT_FALSE(later.next_expiry);
  EXPECT_TRUE(h.queue.operations.empty());
}

}  // namespace
