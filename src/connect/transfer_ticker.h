// Progress inside a file: a thread beside each transfer that reads the
// transfer's byte counter every 150 ms and reports it. The transfer itself
// only adds to the counter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "quillops/operation.h"
#include "remote/transfer_control.h"

namespace quillmoor {

inline constexpr std::chrono::milliseconds kTickerPeriod{150};

// Set once by the job thread; wakes the ticker at once.
class TickerStop {
 public:
  void set();
  // Waits up to `period`; true when stopped.
  bool wait(std::chrono::milliseconds period);

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

struct TickerState {
  quillops::Sender<quillops::OpProgress> progress;
  std::filesystem::path label;  // the local path of the file in transfer
  std::shared_ptr<TickerStop> stop;
  ByteCounter bytes;
  uint64_t byte_base = 0;  // planned bytes of the files finished before this one
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  uint64_t bytes_total = 0;
};

// The ticker thread's body: every period, Progress(label, files_done,
// files_total, byte_base + counter, bytes_total), until stopped.
void transfer_progress_ticker(TickerState state);

// Runs the ticker for one transfer; stopping joins it, so no report of the
// ticker follows. Starting throws std::system_error when the system refuses
// the thread.
class ScopedTicker {
 public:
  explicit ScopedTicker(TickerState state);
  ~ScopedTicker();
  ScopedTicker(const ScopedTicker&) = delete;
  ScopedTicker& operator=(const ScopedTicker&) = delete;
  void stop();

 private:
  std::shared_ptr<TickerStop> stop_;
  std::thread thread_;
};

}  // namespace quillmoor
