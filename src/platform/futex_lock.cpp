/*
 * Takes a free lock with one atomic operation and enters the kernel to sleep or wake only once
 * state_ has been set to 2.
 */
#include "platform/futex_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmoor::platform {

namespace {
void futex(std::atomic<int>* word, int op, int value) {
  ::syscall(SYS_futex, reinterpret_cast<int*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}
}  // namespace

void FutexLock::lock() {
  int c = 0;
  if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
  if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
  while (c != 0) {
    futex(&state_, FUTEX_WAIT, 2);
    // A woken thread takes the lock as 2, not 1, since others may still sleep; its own unlock then
    // wakes one more.
    c = state_.exchange(2, std::memory_order_acquire);
  }
}

bool FutexLock::try_lock() {
  int c = 0;
  return state_.compare_exchange_strong(c, 1, std::memory_order_acquire);
}

void FutexLock::unlock() {
  if (state_.exchange(0, std::memory_order_release) == 2) futex(&state_, FUTEX_WAKE, 1);
}

}  // namespace quillmoor::platform
