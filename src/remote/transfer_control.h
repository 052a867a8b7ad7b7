// What carries a job's control and its progress count into a transfer: the
// shared control receiver with its check, the byte counter, and a byte
// stream that counts what passes and stops when the job is cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "quillops/operation.h"

namespace quillmoor {

// A job's control receiver behind a lock, shared with the transfers it runs.
struct JobControl {
  std::mutex lock;
  quillops::Receiver<quillops::OpControl> control;
};
using SharedJobControl = std::shared_ptr<JobControl>;
// Bytes moved so far; the back-end only adds to it.
using ByteCounter = std::shared_ptr<std::atomic<uint64_t>>;
using CancelledFlag = std::shared_ptr<std::atomic<bool>>;

SharedJobControl make_job_control(quillops::Receiver<quillops::OpControl> control);
ByteCounter make_byte_counter();

// cancel_requested under the lock; blocks (holding it) while the job is paused.
bool job_cancel_requested(JobControl& control);

// The text of a read stopped by a cancellation. Never shown: the back-end
// sees the cancelled flag and reports Cancelled instead.
inline constexpr const char* kTransferCancelledText = "transfert annule";

// The cancel check and the count of one stream copy, shared by the pull
// reader below and by the push callbacks of the HTTP/FTP client.
class TransferMeter {
 public:
  TransferMeter(ByteCounter bytes, SharedJobControl control, CancelledFlag cancelled);
  // False, with the flag set, when the job asks to stop.
  bool admit();
  void count(uint64_t n);
  bool cancelled() const { return cancelled_->load(); }
  // How long admit() has held the transfer for a paused job, in all.
  std::chrono::steady_clock::duration held() const { return held_; }

 private:
  std::chrono::steady_clock::duration held_{};
  ByteCounter bytes_;
  SharedJobControl control_;
  CancelledFlag cancelled_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read (0 at the end) or an error text.
  virtual std::expected<size_t, std::string> read(std::span<char> buffer) = 0;
};

class CancellableReader : public ByteSource {
 public:
  CancellableReader(std::unique_ptr<ByteSource> inner, ByteCounter bytes, SharedJobControl control,
                    CancelledFlag cancelled);
  std::expected<size_t, std::string> read(std::span<char> buffer) override;
  std::chrono::steady_clock::duration held() const { return meter_.held(); }

 private:
  std::unique_ptr<ByteSource> inner_;
  TransferMeter meter_;
};

}  // namespace quillmoor
