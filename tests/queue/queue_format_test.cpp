/*
 * Checks the figures shown for a transfer: the text of the time left, the bytes left and rate
 * summed over a queue, and the progress fraction of one job. The queue test adds its records
 * through the harness, whose settable clock fixes the start times, then sets byte counts by hand
 * and asks for totals at chosen instants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "queue_harness.h"
#include "case_names.h"

using namespace quillmoor;
using qmtest::QueueHarness;

namespace {

struct EtaCase {
  double seconds;
  const char* text;
};

class Eta : public ::testing::TestWithParam<EtaCase> {};

TEST_P(Eta, Text) { EXPECT_EQ(format_eta(GetParam().seconds), GetParam().text); }

// Seconds are rounded first and split afterwards, so 59.5 becomes 60 and reads 1 min, with zero
// seconds left out. 1e30 is too large for the whole-number count, which stops at 2^64-1 =
// 18446744073709551615, or 307445734561825860 min 15 s.
INSTANTIATE_TEST_SUITE_P(
    Table, Eta,
    ::testing::Values(EtaCase{-1.0, "?"}, EtaCase{std::nan(""), "?"},
                      EtaCase{std::numeric_limits<double>::infinity(), "?"}, EtaCase{-0.0, "0 s"},
                      EtaCase{0.0, "0 s"}, EtaCase{0.5, "1 s"}, EtaCase{59.4, "59 s"}, EtaCase{59.5, "1 min"},
                      EtaCase{60.0, "1 min"}, EtaCase{65.0, "1 min 05 s"}, EtaCase{125.0, "2 min 05 s"},
                      EtaCase{3600.0, "60 min"}, EtaCase{3700.0, "61 min 40 s"},
                      EtaCase{1e30, "307445734561825860 min 15 s"}),
    qmtest::case_names([](const EtaCase& c) { return c.text; }));

TEST(QueueTotals, RemainingBytesOfRunningJobsAndTheRateOfThoseThatMoved) {
  using namespace std::chrono;
  QueueHarness h;
  const auto a = h.add("a", {"/"});
  const auto b = h.add("b", {"/mnt/d"});
  const auto p = h.add("p", {"/mnt/e"});
  const auto w = h.add("w", {"/"});  // waiting: not counted
  h.op(w).bytes_total = 1000;
  h.op(a).bytes_total = 1000;
  h.op(a).bytes_done = 400;
  h.op(b).bytes_total = 50;
  h.op(b).bytes_done = 80;  // more than planned: counts 0
  // A paused job keeps its 90 bytes in the remaining total (600 from a, 0 from b, 90 from p) even
  // though it has no rate.
  h.op(p).bytes_total = 100;
  h.op(p).bytes_done = 10;
  h.op(p).paused = true;

  auto early = queue_totals(h.queue, h.now + milliseconds(500));
  EXPECT_EQ(early.remaining_bytes, 600u + 90u);
  EXPECT_EQ(early.rate, 0.0);  // not past half a second yet

  auto later = queue_totals(h.queue, h.now + seconds(2));
  EXPECT_EQ(later.remaining_bytes, 690u);
  EXPECT_DOUBLE_EQ(later.rate, 400.0 / 2 + 80.0 / 2);  // the paused job adds nothing
  EXPECT_FALSE(operation_rate(h.op(p), h.now + seconds(2)));
  EXPECT_FALSE(operation_rate(h.op(a), h.now - seconds(2)));  // clock earlier than the start
}

TEST(QueueTotals, ProgressFractionFromBytesThenFiles) {
  QueuedOperation op;
  EXPECT_EQ(operation_progress_fraction(op), 0.0f);
  op.files_total = 4;
  op.files_done = 1;
  EXPECT_EQ(operation_progress_fraction(op), 0.25f);
  // Bytes take over from files as soon as a byte total is known: 150/200 here, although the files
  // still say 1/4.
  op.bytes_total = 200;
  op.bytes_done = 150;
  EXPECT_EQ(operation_progress_fraction(op), 0.75f);
}

}  // namespace
