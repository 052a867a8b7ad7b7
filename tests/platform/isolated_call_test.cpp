#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace quillmoor
