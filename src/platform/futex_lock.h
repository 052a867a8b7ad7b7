// A lock whose try_lock and unlock are plain atomics and one system call, so
// a crash handler may use them from a signal handler. Not recursive.
#pragma once

#include <atomic>

namespace quillmoor::platform {

class FutexLock {
 public:
  void lock();
  bool try_lock();
  void unlock();

 private:
  std::atomic<int> state_{0};  // 0 free, 1 held, 2 held with waiters
};

}  // namespace quillmoor::platform
