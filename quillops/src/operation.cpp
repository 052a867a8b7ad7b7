#include "quillops/operation.h"

namespace quillops {

std::atomic<uint8_t> library_language{0};

std::pair<OperationHandle, WorkerEnds> make_operation_channels(std::string title) {
  auto [progress_tx, progress_rx] = channel<OpProgress>();
  auto [control_tx, control_rx] = channel<OpControl>();
  return {OperationHandle{std::move(progress_rx), std::move(control_tx), std::move(title)},
          WorkerEnds{std::move(progress_tx), std::move(control_rx)}};
}

bool cancel_requested(Receiver<OpControl>& control) {
  for (;;) {
    auto next = control.try_recv();
    if (!next) return next.error == RecvError::Disconnected;
    if (std::holds_alternative<control::Cancel>(*next.value)) return true;
    if (!std::holds_alternative<control::Pause>(*next.value)) continue;  // stray answer or Resume
    // Paused: block until Resume (then keep draining) or Cancel / a dropped handle.
    for (;;) {
      auto msg = control.recv();
      if (!msg || std::holds_alternative<control::Cancel>(*msg)) return true;
      if (std::holds_alternative<control::Resume>(*msg)) break;
    }
  }
}

}  // namespace quillops
