// Locks held by another thread while a test forks: both ways a lock waits.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qmtest {

// A lock that spins and gives its turn away between tries, as the sanitizers'
// allocator and some libraries do (std::mutex sleeps in the kernel instead).
class YieldingSpinLock {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) ::sched_yield();
  }
  void unlock() { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

// `lock` held on a thread of its own from construction until `after` has
// passed: a fork in between copies it held.
template <class Lock>
class HeldForAWhile {
 public:
  HeldForAWhile(Lock& lock, std::chrono::milliseconds after)
      : holder_([this, &lock, after] {
          lock.lock();
          holding_ = true;
          std::this_thread::sleep_for(after);
          lock.unlock();
        }) {
    while (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HeldForAWhile() { holder_.join(); }

 private:
  std::atomic<bool> holding_{false};
  std::thread holder_;
};

// `check.operator()<Lock>()` for a lock that sleeps and for one that spins.
template <class Check>
void for_each_lock_kind(Check&& check) {
  {
    SCOPED_TRACE("a lock that sleeps");
    check.template operator()<std::mutex>();
  }
  {
    SCOPED_TRACE("a lock that spins");
    check.template operator()<YieldingSpinLock>();
  }
}

}  // namespace qmtest
