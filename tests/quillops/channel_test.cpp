/*
 * Exercises the channel between an operation's owner and its worker, then the cancel check built
 * on it. The channel tests follow the life of the senders: queued messages outlive them, each copy
 * keeps the channel open, and the last one going is itself an event. The cancel tests feed control
 * messages through the same kind of channel, first from a table and then with a real worker thread
 * held by a pause.
 */
#include "quillops/channel.h"
#include "quillops/operation.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

#include "wait.h"

using namespace quillops;

TEST(Channel, EmptyThenDisconnectedAfterQueuedMessagesDrain) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv().error, RecvError::Empty);
  tx.send(1);
  tx.send(2);
  { auto drop = std::move(tx); }
  EXPECT_EQ(*rx.try_recv().value, 1);
  EXPECT_EQ(*rx.try_recv().value, 2);
  EXPECT_EQ(rx.try_recv().error, RecvError::Disconnected);
}

TEST(Channel, CopiedSendersKeepItOpenAndSendFailsWithoutReceiver) {
  auto [tx, rx] = channel<int>();
  // The copy counts as a sender of its own, so dropping tx next must give Empty here and not
  // Disconnected.
  Sender<int> second = tx;
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.try_recv().error, RecvError::Empty);
  EXPECT_TRUE(second.send(5));
  { auto drop = std::move(rx); }
  EXPECT_FALSE(second.send(6));
}

// A receiver polled once a frame sleeps in between: every message, and the
// last sender going, wakes it; what already waits wakes it at once.
TEST(Channel, WakesItsReceiverOnEveryMessageAndWhenTheSendersAreGone) {
  auto [tx, rx] = channel<int>();
  tx.send(1);
  std::atomic<int> wakes{0};
  rx.wake_on_message([&] { ++wakes; });
  EXPECT_EQ(wakes, 1) << "a message was already waiting";
  // The step of 100 makes a wrongly installed second hook obvious: one call would lift the count
  // past 100.
  rx.wake_on_message([&] { wakes += 100; });  // the first hook stays
  EXPECT_EQ(wakes, 1);
  // The thread's copy of the sender dies while tx still lives, so only the message wakes the
  // receiver and the count is 2, not 3. The join settles the count before it is read.
  std::thread([tx = tx] { tx.send(2); }).join();
  EXPECT_EQ(wakes, 2);
  { auto drop = std::move(tx); }
  EXPECT_EQ(wakes, 3) << "the last sender went";
  EXPECT_EQ(*rx.try_recv().value, 1);
  EXPECT_EQ(*rx.try_recv().value, 2);
  EXPECT_EQ(rx.try_recv().error, RecvError::Disconnected);
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([s = tx] { for (int i = 0; i < 1000; ++i) s.send(i); });
  { auto drop = std::move(tx); }
  for (auto& t : threads) t.join();
  // The loop below ends only when the queue is empty and no sender is left, which is why tx is
  // dropped above. It tests for a message, not its value, so the zeros count too: 4 threads x 1000
  // sends = 4000.
  int count = 0;
  while (rx.recv()) ++count;
  EXPECT_EQ(count, 4000);
}

// cancel_requested: the control messages a worker may find queued at a check.
struct CancelCase {
  const char* name;
  std::vector<OpControl> queued;
  bool drop_handle;
  bool expected;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelRequested : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelRequested, Table) {
  const auto& c = GetParam();
  auto [handle, ends] = make_operation_channels("t");
  for (const auto& m : c.queued) handle.control.send(m);
  if (c.drop_handle) { auto drop = std::move(handle); }
  EXPECT_EQ(cancel_requested(ends.control), c.expected);
}

// No row leaves a pause standing while the handle lives, since the check would then block the
// test. A lost handle ends a pause and counts as a cancel.
INSTANTIATE_TEST_SUITE_P(
    Messages, CancelRequested,
    ::testing::Values(
        CancelCase{"nothing", {}, false, false},
        CancelCase{"cancel", {control::Cancel{}}, false, true},
        CancelCase{"pause_resume", {control::Pause{}, control::Resume{}}, false, false},
        CancelCase{"pause_resume_cancel", {control::Pause{}, control::Resume{}, control::Cancel{}}, false, true},
        CancelCase{"stray_resume", {control::Resume{}}, false, false},
        CancelCase{"stray_answers", {control::Conflict{conflict::Skip{}}, control::TrashFailedAnswer{2}}, false, false},
        CancelCase{"pause_then_dropped", {control::Pause{}}, true, true},
        CancelCase{"dropped", {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancelRequestedPause, BlocksUntilResume) {
  auto [handle, ends] = make_operation_channels("t");
  handle.control.send(control::Pause{});
  std::atomic<bool> returned{false};
  // Stays 0 until the worker has stored its thread id, so the main thread knows when there is a
  // thread to watch.
  std::atomic<pid_t> worker_id{0};
  std::thread worker([&, rx = std::move(ends.control)]() mutable {
    worker_id = qmtest::current_thread_id();
    EXPECT_FALSE(cancel_requested(rx));
    returned = true;
  });
  ASSERT_TRUE(qmtest::eventually([&] { return worker_id.load() != 0; }));
  // Asleep inside the check and not back: the pause holds it.
  bool blocked = qmtest::wait_until_blocked(worker_id.load());
  // Not an ASSERT: the Resume and the join below must still run, or the worker would stay asleep
  // in its pause.
  EXPECT_TRUE(blocked) << "the paused check never waited";
  EXPECT_FALSE(returned.load());
  handle.control.send(control::Resume{});
  worker.join();
  EXPECT_TRUE(returned.load());
}
