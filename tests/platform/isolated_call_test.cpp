#include <gtest/gtest.h>

#include <thread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "held_lock.h"
#include "platform/isolated_call.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

TEST(RunIsolated, HandsBackWhatTheCopyMade) {
  for (size_t size : {size_t(0), size_t(1), size_t(3) << 20}) {
    std::string want(size, 'x');
    for (size_t i = 0; i < size; ++i) want[i] = char(i % 253);
    auto got = platform::run_isolated([&] { return want; }, 30s);
    ASSERT_TRUE(got) << size;
    EXPECT_TRUE(*got == want) << size << " bytes";
  }
}

TEST(RunIsolated, AFaultOrAHangEndsOnlyTheCopy) {
  struct Case {
    const char* what;
    std::function<std::string()> work;
    platform::IsolatedFailure failure;
    std::chrono::milliseconds limit = 30s;  // a sanitizer's report takes its time
  };
  const Case cases[] = {
      {"signal", [] { ::raise(SIGSEGV); return std::string("never"); }, platform::IsolatedFailure::Crashed},
      {"exception", []() -> std::string { throw 1; }, platform::IsolatedFailure::Crashed},
      {"exit", []() -> std::string { ::_exit(0); }, platform::IsolatedFailure::Crashed},
      {"hang", []() -> std::string { for (;;) ::pause(); }, platform::IsolatedFailure::TimedOut, 300ms},
  };
  for (const auto& c : cases) {
    auto got = platform::run_isolated(c.work, c.limit);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.failure) << c.what;
  }
}

// The limit is the copy's own processor time: a copy that spins is stopped
// there, one that only waits (its turn on a busy machine) answers.
TEST(RunIsolated, TheTimeLimitCountsTheCopysProcessorTime) {
  auto spin = platform::run_isolated([]() -> std::string {
    std::atomic<uint64_t> turns{0};
    for (;;) turns.fetch_add(1, std::memory_order_relaxed);
  }, 1000ms);
  ASSERT_FALSE(spin);
  EXPECT_EQ(spin.error(), platform::IsolatedFailure::TimedOut);
  auto waits = platform::run_isolated([] {
    std::this_thread::sleep_for(1500ms);
    return std::string("done");
  }, 1000ms);
  ASSERT_TRUE(waits) << "a copy that took no processor time was timed out";
  EXPECT_EQ(*waits, "done");
}

// A lock another thread held at the fork stays locked in the copy for good,
// whether it sleeps or spins: the copy is made again instead of waiting out
// its time limit, and a lock held at every fork ends in a failure long
// before that limit.
template <class Lock>
void made_again_past_a_lock_held_at_the_fork() {
  Lock library_lock;
  std::optional<std::expected<std::string, platform::IsolatedFailure>> got;
  {
    // Released once the first copy is stuck with it.
    qmtest::HeldForAWhile held(library_lock, 200ms);
    got = platform::run_isolated([&] {
      std::lock_guard<Lock> take(library_lock);
      return std::string("drawn");
    }, 20s);
  }
  ASSERT_TRUE(*got) << "the copy stuck on the lock was not made again";
  EXPECT_EQ(**got, "drawn");
}

TEST(RunIsolated, ACopyStuckOnALockHeldAtItsForkIsMadeAgain) {
  qmtest::for_each_lock_kind([]<class Lock>() { made_again_past_a_lock_held_at_the_fork<Lock>(); });

  std::mutex held_for_good;
  held_for_good.lock();
  const auto start = std::chrono::steady_clock::now();
  auto never = platform::run_isolated([&] {
    std::lock_guard<std::mutex> take(held_for_good);
    return std::string("never");
  }, 60s);
  held_for_good.unlock();
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error(), platform::IsolatedFailure::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "waited out the whole limit";

  // Stuck after a piece was handed over: the caller is told to start over.
  std::mutex band_lock;
  band_lock.lock();
  std::string taken;
  auto half = platform::run_isolated_streamed(
      [&](const platform::IsolatedSend& send) {
        if (!send("first band,")) return false;
        std::lock_guard<std::mutex> take(band_lock);
        return send("second band");
      },
      [&](std::string_view piece) { taken.append(piece); }, {});
  band_lock.unlock();
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error(), platform::IsolatedFailure::Stuck);
  EXPECT_EQ(taken, "first band,");

  // With a way to start over, what was taken is dropped and a new copy runs
  // (the lock is free by the time it is made).
  std::mutex second_lock;
  std::atomic<bool> second_held{false};
  std::thread unlocker([&] {
    std::lock_guard<std::mutex> hold(second_lock);
    second_held = true;
    std::this_thread::sleep_for(200ms);
  });
  while (!second_held) std::this_thread::sleep_for(1ms);
  taken.clear();
  int started_over = 0;
  auto whole = platform::run_isolated_streamed(
      [&](const platform::IsolatedSend& send) {
        if (!send("first band,")) return false;
        std::lock_guard<std::mutex> take(second_lock);
        return send("second band");
      },
      [&](std::string_view piece) { taken.append(piece); }, {},
      [&] {
        ++started_over;
        taken.clear();
      });
  unlocker.join();
  ASSERT_TRUE(whole) << "the copy stuck half way was not made again";
  // Once, or more when a busy machine kept the lock's holder from letting go
  // before the next copy was made.
  EXPECT_GE(started_over, 1);
  EXPECT_EQ(taken, "first band,second band");
}

// A runaway copy: over its memory ceiling it fails alone; a cancel ends it
// at once; a streamed answer arrives in its pieces and counts only whole.
TEST(RunIsolated, MemoryCeilingCancelAndStreamedAnswers) {
  platform::IsolationLimits ceiling;
  ceiling.memory = uint64_t(64) << 20;
  auto greedy = platform::run_isolated_within(
      [] {
        std::vector<std::vector<char>> held;
        for (int i = 0; i < 64; ++i) held.emplace_back(size_t(16) << 20, 'x');  // 1 GiB
        return std::string("got it all");
      },
      ceiling);
  ASSERT_FALSE(greedy);
  EXPECT_EQ(greedy.error(), platform::IsolatedFailure::Crashed);
  EXPECT_TRUE(platform::run_isolated_within([] { return std::string(size_t(8) << 20, 'y'); }, ceiling));

  std::atomic<bool> cancel{true};
  platform::IsolationLimits cancelled;
  cancelled.cancel = &cancel;
  auto stopped = platform::run_isolated_within([]() -> std::string { for (;;) ::pause(); }, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), platform::IsolatedFailure::Cancelled);

  std::string got;
  auto streamed = platform::run_isolated_streamed(
      [](const platform::IsolatedSend& send) { return send("one,") && send(std::string(3 << 20, 'z')) && send(",two"); },
      [&](std::string_view piece) { got.append(piece); }, {});
  ASSERT_TRUE(streamed);
  EXPECT_EQ(got.size(), 8u + (3u << 20));
  EXPECT_TRUE(got.starts_with("one,zzz") && got.ends_with("zz,two"));
  auto unfinished = platform::run_isolated_streamed([](const platform::IsolatedSend& send) { return send("half") && false; },
                                                    [](std::string_view) {}, {});
  ASSERT_FALSE(unfinished);
  EXPECT_EQ(unfinished.error(), platform::IsolatedFailure::Crashed);
}

}  // namespace
}  // namespace quillmoor
