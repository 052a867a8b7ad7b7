// libssh waits without a limit in some blocking calls (opening a channel,
// writing into a closed window). The watchdog bounds every such wait: when
// a step overruns, it shuts the socket down, which fails the call at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmoor {

class SshWatchdog {
 public:
  // `socket_of` gives the connection's socket (or -1) when the watchdog fires.
  explicit SshWatchdog(std::function<int()> socket_of);
  ~SshWatchdog();
  SshWatchdog(const SshWatchdog&) = delete;
  SshWatchdog& operator=(const SshWatchdog&) = delete;

  void arm(std::chrono::milliseconds limit);
  void disarm();
  // The connection was cut because a step overran.
  bool fired() const;

 private:
  void run();

  std::function<int()> socket_of_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point deadline_{};
  bool armed_ = false;
  bool fired_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Arms for one scope.
class WatchdogScope {
 public:
  WatchdogScope(SshWatchdog& dog, std::chrono::milliseconds limit) : dog_(dog) { dog_.arm(limit); }
  ~WatchdogScope() { dog_.disarm(); }
  WatchdogScope(const WatchdogScope&) = delete;
  WatchdogScope& operator=(const WatchdogScope&) = delete;

 private:
  SshWatchdog& dog_;
};

}  // namespace quillmoor
