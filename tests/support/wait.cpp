/*
 * Bounds waits on other threads with a time limit. The blocked-thread and file-reading waits are
 * predicates over /proc/self that `eventually` polls every 2 ms. `returns_within` waits on a
 * promise set by a helper thread instead, and joins that thread before it answers.
 */
#include "wait.h"

#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qmtest {

namespace fs = std::filesystem;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // One more check after the deadline, so a condition met during the last sleep still counts.
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

pid_t current_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

namespace {

// The state letter of /proc/self/task/<tid>/stat ('R' running, 'S' asleep...).
char thread_state(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The thread's name stands in parentheses and may hold spaces or ')' itself, so the last ')' is
  // the anchor: in "7 (a) b) S 1" the state is two characters past it. A thread that is gone gives
  // empty text and '?'.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

}  // namespace

bool wait_until_blocked(pid_t thread, std::chrono::milliseconds limit) {
  // Asleep twice in a row: a thread only passing through a short sleep is
  // unlikely to be caught both times.
  int asleep = 0;
  return eventually([&] {
    asleep = thread_state(thread) == 'S' ? asleep + 1 : 0;
    return asleep >= 2;
  }, limit);
}

bool wait_until_reading(const fs::path& file, std::chrono::milliseconds limit) {
  std::error_code cec;
  // The links in /proc/self/fd hold resolved paths, so a path through a symlink would never
  // compare equal.
  const fs::path real = fs::weakly_canonical(file, cec);
  return eventually([&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
      std::error_code lec;
      if (fs::read_symlink(fd.path(), lec) != real) continue;
      std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
      std::string key;
      long long pos = 0;
      while (info >> key) {
        // A descriptor still at offset 0 does not count; the search goes on to other descriptors
        // of the same file.
        if (key == "pos:" && info >> pos && pos > 0) return true;
      }
    }
    return false;
  }, limit);
}

bool returns_within(const std::function<void()>& call, const std::function<void()>& unblock,
                    std::chrono::milliseconds limit) {
  std::promise<void> returned;
  auto future = returned.get_future();
  std::thread runner([&] {
    call();
    returned.set_value();
  });
  bool in_time = future.wait_for(limit) == std::future_status::ready;
  // The join below has no limit: if `call` still does not return after this, neither does this
  // function.
  if (!in_time && unblock) unblock();
  runner.join();
  return in_time;
}

void open_fifo_writer(const fs::path& fifo) {
  // Read and write: never waits for the other end itself.
  int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace qmtest
