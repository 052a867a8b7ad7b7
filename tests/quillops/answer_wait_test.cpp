/*
 * Checks that the conflict wait and the trash wait each pick their own kind of answer out of one
 * control queue, and end without an answer on a cancel or a lost owner. The table cases queue
 * everything before the wait starts, so one thread is enough. The blocking path has its own test,
 * where an owner thread sends only after the waiting thread sleeps.
 */
#include <gtest/gtest.h>
#include <thread>

#include "quillops/operation.h"
#include "wait.h"

using namespace quillops;

// The answer waits: what a worker that asked a question does with each
// control message it finds.
struct WaitCase {
  const char* name;
  std::vector<OpControl> queued;
  bool drop_handle;
  std::optional<ConflictAnswer> conflict;       // expected of wait_conflict_answer
  std::optional<TrashFailedAnswer> trash;       // expected of wait_trash_answer
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class AnswerWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AnswerWait, ConflictAndTrashAnswers) {
  const auto& c = GetParam();
  // Each row runs once per wait, with fresh channels, since a wait takes messages off the queue
  // and would leave too few for the other.
  for (bool trash : {false, true}) {
    auto [handle, ends] = make_operation_channels("t");
    for (const auto& m : c.queued) handle.control.send(m);
    if (c.drop_handle) {
      // Moving the handle into this inner scope destroys it before the wait starts, so the worker
      // finds the queued messages first and then no sender.
      auto drop = std::move(handle);
    }
    if (trash) {
      EXPECT_EQ(wait_trash_answer(ends.control), c.trash);
    } else {
      auto got = wait_conflict_answer(ends.control);
      ASSERT_EQ(got.has_value(), c.conflict.has_value());
      if (got) {
        EXPECT_EQ(got->index(), c.conflict->index());
        if (auto* r = std::get_if<conflict::Rename>(&*got)) {
          EXPECT_EQ(r->new_name, std::get<conflict::Rename>(*c.conflict).new_name);
        }
      }
    }
  }
}

// In the first row the conflict wait passes over Pause and Resume and returns Rename "x"; the
// trash wait also discards that conflict and turns byte 3 into SkipAll.
INSTANTIATE_TEST_SUITE_P(
    Messages, AnswerWait,
    ::testing::Values(
        WaitCase{"pause_resume_then_answers",
                 {control::Pause{}, control::Resume{}, control::Conflict{conflict::Rename{"x"}},
                  control::TrashFailedAnswer{3}},
                 false, ConflictAnswer{conflict::Rename{"x"}}, TrashFailedAnswer::SkipAll},
        WaitCase{"other_kind_first",
                 {control::TrashFailedAnswer{0}, control::Conflict{conflict::SkipAll{}}},
                 false, ConflictAnswer{conflict::SkipAll{}}, TrashFailedAnswer::DeletePermanently},
        WaitCase{"byte_out_of_range_is_no_answer",
                 {control::TrashFailedAnswer{9}, control::Cancel{}}, false, std::nullopt, std::nullopt},
        WaitCase{"cancel", {control::Pause{}, control::Cancel{}}, false, std::nullopt, std::nullopt},
        WaitCase{"dropped_handle", {control::Pause{}}, true, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerWaitBlocking, WaitsForTheAnswerThatComesLater) {
  auto [handle, ends] = make_operation_channels("t");
  // The owner answers only once the worker (this thread) waits for it.
  std::thread owner([tx = handle.control, waiter = qmtest::current_thread_id()] {
    EXPECT_TRUE(qmtest::wait_until_blocked(waiter));
    tx.send(control::Pause{});
    tx.send(control::Conflict{conflict::Overwrite{}});
  });
  auto got = wait_conflict_answer(ends.control);
  // Joined before the assertion, because ASSERT_TRUE returns on failure and destroying a joinable
  // thread would terminate the program.
  owner.join();
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<conflict::Overwrite>(*got));
}
