#include "quillops/operation.h"

#include <system_error>
#include <thread>

#include "quillops/checksum.h"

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

namespace quillops {

std::optional<ConflictAnswer> wait_conflict_answer(Receiver<OpControl>& control) {
  for (;;) {
    auto msg = control.recv();
    if (!msg || std::holds_alternative<control::Cancel>(*msg)) return std::nullopt;
    if (auto* answer = std::get_if<control::Conflict>(&*msg)) return answer->answer;
  }
}

std::optional<TrashFailedAnswer> wait_trash_answer(Receiver<OpControl>& control) {
  for (;;) {
    auto msg = control.recv();
    if (!msg || std::holds_alternative<control::Cancel>(*msg)) return std::nullopt;
    auto* answer = std::get_if<control::TrashFailedAnswer>(&*msg);
    // A byte outside the five answers is no answer: keep waiting.
    if (answer && answer->answer <= static_cast<uint8_t>(TrashFailedAnswer::Cancel))
      return static_cast<TrashFailedAnswer>(answer->answer);
  }
}

std::string system_error_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

void start_worker_thread(WorkerEnds ends, std::move_only_function<void(WorkerEnds)> body) {
  Sender<OpProgress> report = ends.progress;
  try {
    std::thread([ends = std::move(ends), body = std::move(body)]() mutable {
      // The owner learns that the worker is over when the last progress
      // sender goes: that copy is kept until the per-thread state is freed.
      Sender<OpProgress> last = ends.progress;
      body(std::move(ends));
      release_thread_crypto_state();
    }).detach();
  } catch (const std::system_error& e) {
    report.send(progress::Started{});
    report.send(progress::ItemError{{}, system_error_text(e.code().value())});
    report.send(progress::Finished{0, 1});
  }
}

}  // namespace quillops
