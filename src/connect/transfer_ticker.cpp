/*
 * Reports a running transfer's progress from a second thread until stop() sets a flag the two
 * share and joins. The flag ends the timed wait at once.
 */
#include "connect/transfer_ticker.h"

namespace quillmoor {

void TickerStop::set() {
  {
    std::lock_guard hold(lock_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool TickerStop::wait(std::chrono::milliseconds period) {
  std::unique_lock hold(lock_);
  // A stop set before this call returns true immediately; a spurious wake-up goes on waiting.
  return wake_.wait_for(hold, period, [this] { return stopped_; });
}

void transfer_progress_ticker(TickerState state) {
  while (!state.stop->wait(kTickerPeriod)) {
    state.progress.send(quillops::progress::Progress{state.label, state.files_done, state.files_total,
                                                     state.byte_base + state.bytes->load(), state.bytes_total});
  }
}

ScopedTicker::ScopedTicker(TickerState state) : stop_(state.stop ? state.stop : std::make_shared<TickerStop>()) {
  // The thread must wait on this same object, or the join would never end.
  state.stop = stop_;
  thread_ = std::thread(transfer_progress_ticker, std::move(state));
}

ScopedTicker::~ScopedTicker() { stop(); }

void ScopedTicker::stop() {
  stop_->set();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillmoor
