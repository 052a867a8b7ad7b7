/*
 * A thread sleeps until the armed deadline passes, then shuts the socket down. Arming, disarming
 * and stopping all change state under one lock.
 */
#include "remote/ssh_watchdog.h"

#include <sys/socket.h>

namespace quillmoor {

SshWatchdog::SshWatchdog(std::function<int()> socket_of)
    : socket_of_(std::move(socket_of)), thread_([this] { run(); }) {}

SshWatchdog::~SshWatchdog() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SshWatchdog::arm(std::chrono::milliseconds limit) {
  {
    std::lock_guard guard(lock_);
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
  }
  wake_.notify_all();
}

void SshWatchdog::disarm() {
  std::lock_guard guard(lock_);
  armed_ = false;
}

bool SshWatchdog::fired() const {
  std::lock_guard guard(lock_);
  return fired_;
}

void SshWatchdog::run() {
  std::unique_lock guard(lock_);
  while (!stop_) {
    if (!armed_) {
      wake_.wait(guard);
      continue;
    }
    auto deadline = deadline_;
    // A deadline that moved during the sleep belongs to a newer arm(), so this timeout is ignored.
    if (wake_.wait_until(guard, deadline) == std::cv_status::timeout && armed_ && deadline_ == deadline && !stop_) {
      armed_ = false;
      fired_ = true;
      // The callback runs with the lock held, so it must not call arm(), disarm() or fired().
      int fd = socket_of_();
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
  }
}

}  // namespace quillmoor
