// SIGTERM, SIGHUP and SIGINT as requests to close the program: a session
// that logs out, `kill PID` and a closed terminal end it as its window's
// close does (settings saved, the unclean-exit marker removed).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace quillmoor::platform {

class CloseSignals {
 public:
  // Takes the three signals over; after each one `on_signal` runs on a
  // thread of its own (never in the handler), so it may wake an event loop.
  explicit CloseSignals(std::function<void()> on_signal);
  // Gives the signals their default actions back.
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

  // True once one of the signals came.
  bool received() const { return received_.load(); }

 private:
  void watch();
  std::function<void()> on_signal_;
  std::atomic<bool> received_{false};
  int read_fd_ = -1;
  std::thread watcher_;
};

}  // namespace quillmoor::platform
