// The views' recorded clicks, applied in their fixed order.
#include <gtest/gtest.h>

#include "queue/operations_queue_requests.h"
#include "queue_harness.h"

using namespace quillmoor;
using qmtest::QueueHarness;
namespace control = quillops::control;
namespace progress = quillops::progress;

namespace {

// The click lists are filled in one go, so only the apply function decides their order. Job a gets
// both an answer and a pause, and the order of its two control messages shows that answers go out
// before pauses.
TEST(BarOutput, AnswersThenCancelsThenPausesThenCloses) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/mnt/d"});
  const auto w = h.add("w", {"/"});
  const auto f = h.add("f", {});
  h.send("a", progress::Conflict{"/d/x"});
  // f has no volumes, so it started at once and can end here; its record then stays in the queue
  // until it is closed.
  h.send("f", progress::Finished{1, 0});
  drain_operations(h.queue, h.journal);

  TransfersBarOutput out;
  out.conflict_answer = {a, quillops::conflict::SkipAll{}};
  out.cancel_ids = {w, b};
  out.pause_toggle_ids = {a};
  // 999 matches no record and must be passed over without disturbing the rest.
  out.close_ids = {f, 999};
  apply_transfers_bar_output(h.queue, std::move(out));

  EXPECT_EQ(find_operation(h.queue, w), nullptr);  // waiting: removed
  EXPECT_EQ(find_operation(h.queue, f), nullptr);  // closed
  EXPECT_TRUE(h.op(a).paused);
  auto to_a = h.controls("a");
  ASSERT_EQ(to_a.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<quillops::conflict::SkipAll>(std::get<control::Conflict>(to_a[0]).answer));
  EXPECT_TRUE(std::holds_alternative<control::Pause>(to_a[1]));
  // b is running, so cancelling it only sends a message, while the waiting w loses its record at
  // once.
  EXPECT_TRUE(std::holds_alternative<control::Cancel>(h.controls("b").at(0)));
}

// Order decides the result here. With a already paused, toggling b first leaves every running job
// paused, so pause-all resumes both. Were pause-all applied first, it would pause b, the toggle
// would then resume b, and a would stay paused.
TEST(PanelOutput, RequestsApplyInOrderAndPauseAllSeesTheQueueAsItThenStands) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/mnt/d"});
  const auto w1 = h.add("w1", {"/"});
  const auto w2 = h.add("w2", {"/"});
  const auto done = h.add("done", {});
  h.send("done", progress::Cancelled{});
  drain_operations(h.queue, h.journal);
  toggle_operation_pause(h.queue, a);
  // Reading the controls empties the channel, so the Pause from the setup is gone and the Resume
  // checked at the end is the first message left.
  h.controls("a");

  QueuePanelOutput out;
  out.pause_toggle_ids = {b};      // now every running job is paused...
  out.pause_all_clicked = true;    // ...so the footer resumes them all
  out.moves = {{w2, -1}};
  out.clear_finished = true;
  out.close_requested = true;
  bool expanded = true;
  apply_queue_panel_output(h.queue, std::move(out), expanded);

  EXPECT_FALSE(expanded);
  EXPECT_FALSE(h.op(a).paused);
  EXPECT_FALSE(h.op(b).paused);
  EXPECT_EQ(find_operation(h.queue, done), nullptr);
  std::vector<uint64_t> order;
  for (const auto& op : h.queue.operations) order.push_back(op.id);
  EXPECT_EQ(order, (std::vector<uint64_t>{a, b, w2, w1}));
  EXPECT_TRUE(std::holds_alternative<control::Resume>(h.controls("a").at(0)));
}

// If start now came first, w would be running when its cancel arrived and its record would stay
// until the worker answered. The second half shows w2 running beside a on the same volume, and the
// panel staying open because no close was requested.
TEST(PanelOutput, StartNowRunsAfterCancelsAndIgnoresTheDisk) {
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto w = h.add("w", {"/"});
  QueuePanelOutput out;
  out.start_now_ids = {w};
  out.cancel_ids = {w};  // applied first: the waiting job is gone before start now
  bool expanded = true;
  apply_queue_panel_output(h.queue, std::move(out), expanded);
  EXPECT_EQ(find_operation(h.queue, w), nullptr);
  EXPECT_TRUE(expanded);
  const auto w2 = h.add("w2", {"/"});
  QueuePanelOutput again;
  again.start_now_ids = {w2};
  apply_queue_panel_output(h.queue, std::move(again), expanded);
  EXPECT_TRUE(h.op(w2).running());
  EXPECT_TRUE(h.op(a).running());
}

// One record is changed step by step, and each new field must outrank those already set. Questions
// come before the ended states, a conflict before a trash failure, and cancelled before errors,
// which come before plain done.
TEST(JobRows, SevenStatesFirstMatchWins) {
  QueuedOperation op;
  op.starter = [] { return quillops::make_operation_channels("x").first; };
  EXPECT_EQ(job_row_state(op), JobRowState::Waiting);
  op.starter = nullptr;
  // The worker's ends are dropped at once, which does not matter because the state is read from
  // the record alone.
  op.handle = quillops::make_operation_channels("x").first;
  EXPECT_EQ(job_row_state(op), JobRowState::Running);
  op.pending_trash_failed.emplace("/p", "m");
  EXPECT_EQ(job_row_state(op), JobRowState::TrashFailed);
  op.pending_conflict = "/p";
  EXPECT_EQ(job_row_state(op), JobRowState::Conflict);
  op.pending_conflict.reset();
  op.pending_trash_failed.reset();
  op.finished = true;
  EXPECT_EQ(job_row_state(op), JobRowState::Done);
  op.errors.push_back({"", "stopped"});
  EXPECT_EQ(job_row_state(op), JobRowState::FailedInPart);
  op.cancelled = true;
  EXPECT_EQ(job_row_state(op), JobRowState::Cancelled);
  op.pending_conflict = "/p";  // cancelled while asking: the question still shows
  EXPECT_EQ(job_row_state(op), JobRowState::Conflict);
}

// From 1 to 3 jobs the bar grows by 84 a job, and a fourth adds only 0.8 instead of reaching 352.
// The panel grows by 64 a job up to 5, and a sixth stops at 416 instead of 456.
TEST(JobRows, PanelHeights) {
  EXPECT_EQ(transfers_bar_height(1), 100.0f);
  EXPECT_EQ(transfers_bar_height(3), 268.0f);
  EXPECT_FLOAT_EQ(transfers_bar_height(4), 268.8f);
  EXPECT_EQ(queue_panel_height(1), 136.0f);
  EXPECT_EQ(queue_panel_height(5), 392.0f);
  EXPECT_EQ(queue_panel_height(6), 416.0f);
}

}  // namespace
