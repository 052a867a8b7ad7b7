#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "held_lock.h"
#include "platform/isolated_server.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using platform::IsolatedFailure;
using platform::IsolatedServer;

// A server whose copy counts what it served since it started: an answer
// tells which copy gave it and to which request.
struct CountingServer {
  int started = 0;  // in the copy
  int served = 0;   // in the copy
  std::vector<uint8_t> block;
  std::function<void(std::string_view)> misbehave = [](std::string_view) {};
  IsolatedServer server;
  explicit CountingServer(platform::IsolationLimits limits = {})
      : server(
            [this] {
              ++started;
              return "started " + std::to_string(started);
            },
            [this](std::string_view request) -> IsolatedServer::Answer {
              ++served;
              misbehave(request);
              if (request.starts_with("block ")) {
                block.assign(std::stoul(std::string(request.substr(6))), 0);
                for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i % 251 + served);
                return {"block", block};
              }
              return {std::string(request) + " #" + std::to_string(served), {}};
            },
            limits) {}
};

TEST(IsolatedServer, OneCopyAnswersEveryRequestAndHandsOverItsMemory) {
  CountingServer s;
  auto started = s.server.start();
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, "started 1");
  const pid_t copy = s.server.pid();
  ASSERT_GT(copy, 0);
  EXPECT_EQ(s.server.call("a").value_or("?"), "a #1");
  EXPECT_EQ(s.server.call("b").value_or("?"), "b #2");
  for (size_t size : {size_t(1), size_t(3) << 20}) {
    std::vector<uint8_t> got(size, 0);
    auto answered = s.server.call("block " + std::to_string(size), got);
    ASSERT_TRUE(answered) << size;
    EXPECT_EQ(*answered, "block");
    const uint8_t served = size == 1 ? 3 : 4;
    bool same = true;
    for (size_t i = 0; i < size && same; ++i) same = got[i] == uint8_t(i % 251 + served);
    EXPECT_TRUE(same) << size;
  }
  EXPECT_EQ(s.server.pid(), copy) << "a request started a new copy";
  EXPECT_EQ(s.started, 0) << "the copy's state is its own";
  // A block of another size than the caller's is refused.
  std::vector<uint8_t> small(10);
  auto wrong = s.server.call("block 20", small);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), IsolatedFailure::Crashed);
}

// The room for an answer is made while the copy works: by the time the
// caller is asked for it, the copy has the request.
TEST(IsolatedServer, TheBlockIsAskedForOnceTheCopyHasTheRequest) {
  qmtest::TempDir dir;
  const std::filesystem::path mark = dir.path() / "taken";
  std::vector<uint8_t> in_copy;
  IsolatedServer server([] { return std::string("up"); },
                        [&](std::string_view) -> IsolatedServer::Answer {
                          const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT, 0600);
                          if (fd >= 0) ::close(fd);
                          in_copy.assign(size_t(1) << 20, 7);
                          return {"block", in_copy};
                        },
                        {});
  ASSERT_TRUE(server.start());
  std::vector<uint8_t> got;
  int asked = 0;
  bool copy_had_it = false;
  auto answered = server.call("draw", [&] {
    ++asked;
    for (int look = 0; look < 500 && !copy_had_it; ++look) {
      copy_had_it = std::filesystem::exists(mark);
      if (!copy_had_it) std::this_thread::sleep_for(10ms);
    }
    got.assign(size_t(1) << 20, 0);
    return std::span(got);
  });
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, "block");
  EXPECT_TRUE(copy_had_it) << "the block was asked for before the request went out";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), 7), std::ptrdiff_t(got.size()));
}

// Whatever ends the copy ends only the request it was serving: the next
// request starts a new copy, and no answer of the old one ever reaches a
// later request.
TEST(IsolatedServer, AFailedCopyFailsOnlyItsRequestAndTheNextOneStartsANewCopy) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    IsolatedFailure failure;
    std::chrono::milliseconds limit = 30s;  // a sanitizer's report takes its time
    uint64_t memory = 0;
  };
  const Case cases[] = {
      {"signal", [] { ::raise(SIGSEGV); }, IsolatedFailure::Crashed},
      {"exception", [] { throw 1; }, IsolatedFailure::Crashed},
      {"exit", [] { ::_exit(0); }, IsolatedFailure::Crashed},
      // Asleep past four times its limit, then it would answer: too late.
      {"hang", [] { std::this_thread::sleep_for(3s); }, IsolatedFailure::TimedOut, 300ms},
      {"spin",
       [] {
         std::atomic<uint64_t> turns{0};
         for (;;) turns.fetch_add(1, std::memory_order_relaxed);
       },
       IsolatedFailure::TimedOut, 1000ms},
      {"greedy",
       [] {
         std::vector<std::vector<char>> held;
         for (int i = 0; i < 64; ++i) held.emplace_back(size_t(16) << 20, 'x');  // 1 GiB
       },
       IsolatedFailure::Crashed, 30s, uint64_t(64) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::IsolationLimits limits;
    limits.time = c.limit;
    limits.memory = c.memory;
    CountingServer s(limits);
    s.misbehave = [&](std::string_view request) {
      if (request == "fail") c.fail();
    };
    EXPECT_EQ(s.server.call("first").value_or("?"), "first #1");
    const pid_t before = s.server.pid();
    auto failed = s.server.call("fail");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.failure);
    EXPECT_EQ(s.server.pid(), 0);
    // The new copy has served nothing before this request.
    EXPECT_EQ(s.server.call("next").value_or("?"), "next #1");
    EXPECT_NE(s.server.pid(), before);
    EXPECT_EQ(s.server.call("then").value_or("?"), "then #2");
  }
}

TEST(IsolatedServer, ACancelEndsTheCopyAtOnce) {
  std::atomic<bool> cancel{false};
  platform::IsolationLimits limits;
  limits.cancel = &cancel;
  CountingServer s(limits);
  s.misbehave = [](std::string_view request) {
    if (request == "wait") for (;;) ::pause();
  };
  ASSERT_TRUE(s.server.start());
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto stopped = s.server.call("wait");
  canceller.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), IsolatedFailure::Cancelled);
  EXPECT_EQ(s.server.pid(), 0);
}

// A lock another thread held at the fork stays locked in the copy for good,
// whether it sleeps or spins: the copy is made again and asked again instead
// of waiting out its limit.
template <class Lock>
void made_again_and_asked_again_past_a_lock_held_at_the_fork() {
  Lock library_lock;
  CountingServer s;
  s.misbehave = [&](std::string_view) { std::lock_guard<Lock> take(library_lock); };
  std::optional<std::expected<std::string, platform::IsolatedFailure>> got;
  {
    // Released once the first copy is stuck with it.
    qmtest::HeldForAWhile held(library_lock, 200ms);
    got = s.server.call("draw");
  }
  ASSERT_TRUE(*got) << "the copy stuck on the lock was not made again";
  EXPECT_EQ(**got, "draw #1");
}

TEST(IsolatedServer, ACopyStuckOnALockHeldAtItsForkIsMadeAgainAndAskedAgain) {
  qmtest::for_each_lock_kind([]<class Lock>() { made_again_and_asked_again_past_a_lock_held_at_the_fork<Lock>(); });
}

// The program's crash handler writes a crash report; a copy that faults is
// no crash of the program, and its owner answers it as a failure.
char crash_marker[512];
void marking_handler(int) {
  const int fd = ::open(crash_marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  ::_exit(7);
}

TEST(IsolatedCopies, TheProgramsCrashHandlerNeverRunsInACopy) {
  qmtest::TempDir dir;
  const std::string marker = (dir / "crash-report").string();
  ASSERT_LT(marker.size(), sizeof crash_marker);
  std::memcpy(crash_marker, marker.c_str(), marker.size() + 1);
  struct sigaction handler {}, before {};
  handler.sa_handler = marking_handler;
  ASSERT_EQ(::sigaction(SIGSEGV, &handler, &before), 0);
  auto once = platform::run_isolated([] {
    ::raise(SIGSEGV);
    return std::string("never");
  }, 30s);
  CountingServer s;
  s.misbehave = [](std::string_view) { ::raise(SIGSEGV); };
  auto served = s.server.call("fault");
  ::sigaction(SIGSEGV, &before, nullptr);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), IsolatedFailure::Crashed);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), IsolatedFailure::Crashed);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a copy ran the program's crash handler";
}

}  // namespace
}  // namespace quillmoor
