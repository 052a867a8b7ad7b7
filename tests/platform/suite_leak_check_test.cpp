// The leak check that ends every test executable must survive threads that
// used a loaded library's thread-local data. The sanitizer runtime guesses
// where such a block starts from its address; for blocks at 16 bytes past a
// page it read a range that is no memory, and the check died ("Tracer caught
// signal 11") after every test had passed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Runs in the death test's own process: the threads must be alive while the
// check looks at them.
[[noreturn]] void leak_check_with_threads_in_a_loaded_librarys_data() {
  void* library = dlopen(QM_THREAD_LOCAL_LIB, RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    _exit(3);
  }
  using Touch = long* (*)();
  auto touch = reinterpret_cast<Touch>(dlsym(library, "touch_thread_local_block"));
  if (!touch) {
    std::fprintf(stderr, "no touch_thread_local_block\n");
    _exit(4);
  }
  constexpr int kThreads = 64;
  std::atomic<int> touched{0};
  std::atomic<bool> done{false};
  std::atomic<int> at_page_plus_16{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      if (reinterpret_cast<uintptr_t>(touch()) % 4096 == 16) ++at_page_plus_16;
      ++touched;
      while (!done) std::this_thread::yield();
    });
  while (touched < kThreads) std::this_thread::yield();
  // Without such a block the test would show nothing.
  if (at_page_plus_16 == 0) {
    std::fprintf(stderr, "no thread-local block at 16 bytes past a page: the allocator changed\n");
    _exit(5);
  }
  __lsan_do_recoverable_leak_check();
  done = true;
  for (auto& t : threads) t.join();
  _exit(0);
}
#endif

TEST(SuiteLeakCheck, ThreadsThatUsedALoadedLibrarysThreadLocalDataDoNotStopIt) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak check runs in the sanitizer build only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(leak_check_with_threads_in_a_loaded_librarys_data(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace quillmoor
