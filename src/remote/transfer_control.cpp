/*
 * Stops a transfer on request and counts its bytes. CancellableReader has its meter admit each
 * read before touching the inner source, then counts what arrived. The cancelled flag is shared,
 * so its other holders can tell a cancellation from a failed read.
 */
#include "remote/transfer_control.h"

namespace quillmoor {

SharedJobControl make_job_control(quillops::Receiver<quillops::OpControl> control) {
  auto shared = std::make_shared<JobControl>();
  shared->control = std::move(control);
  return shared;
}

ByteCounter make_byte_counter() { return std::make_shared<std::atomic<uint64_t>>(0); }

bool job_cancel_requested(JobControl& control) {
  std::lock_guard guard(control.lock);
  return quillops::cancel_requested(control.control);
}

TransferMeter::TransferMeter(ByteCounter bytes, SharedJobControl control, CancelledFlag cancelled)
    : bytes_(std::move(bytes)), control_(std::move(control)), cancelled_(std::move(cancelled)) {}

bool TransferMeter::admit() {
  // Once the flag is set, by this meter or another holder, the control is not asked again.
  if (cancelled_->load()) return false;
  if (!control_) return true;
  const auto asked = std::chrono::steady_clock::now();
  const bool cancel = job_cancel_requested(*control_);
  // The check blocks while the job is paused, so its duration is the time held, including any wait
  // for the lock.
  held_ += std::chrono::steady_clock::now() - asked;
  if (cancel) {
    cancelled_->store(true);
    return false;
  }
  return true;
}

void TransferMeter::count(uint64_t n) {
  // A null counter is allowed and turns counting off.
  if (bytes_ && n > 0) bytes_->fetch_add(n);
}

CancellableReader::CancellableReader(std::unique_ptr<ByteSource> inner, ByteCounter bytes,
                                     SharedJobControl control, CancelledFlag cancelled)
    : inner_(std::move(inner)), meter_(std::move(bytes), std::move(control), std::move(cancelled)) {}

std::expected<size_t, std::string> CancellableReader::read(std::span<char> buffer) {
  if (!meter_.admit()) return std::unexpected(std::string(kTransferCancelledText));
  auto n = inner_->read(buffer);
  if (n) meter_.count(*n);
  return n;
}

}  // namespace quillmoor
