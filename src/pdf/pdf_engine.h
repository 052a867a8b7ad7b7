// The handle of the one PDF engine thread ("pdfium") a process may run, and
// its start.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pdf/pdf_protocol.h"
#include "quillops/channel.h"

namespace quillmoor {

using PdfRepaint = std::function<void()>;  // callable from any thread

class PdfEngine {
 public:
  PdfEngine(quillops::Sender<PdfRequest> requests, quillops::Receiver<PdfReply> replies, std::thread worker,
            std::shared_ptr<std::atomic<bool>> finished);
  PdfEngine(PdfEngine&&) = delete;
  PdfEngine& operator=(PdfEngine&&) = delete;
  // Closes the request channel, joins the worker (it finishes the request
  // it is executing), then frees the process-wide flag.
  ~PdfEngine();

  // Dropped silently when the worker is gone.
  void send(PdfRequest request) const { requests_.send(std::move(request)); }
  quillops::Receiver<PdfReply>& replies() { return replies_; }
  bool worker_finished() const { return finished_->load(); }

 private:
  quillops::Sender<PdfRequest> requests_;
  quillops::Receiver<PdfReply> replies_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

// Loads the library at `library`, resolves its entry points and starts the
// worker. Only one engine may exist at a time.
std::expected<std::unique_ptr<PdfEngine>, std::string> pdfium_worker_start(const std::filesystem::path& library,
                                                                           PdfRepaint repaint);

// Whether an engine exists or is being started (tests).
bool pdfium_busy();

}  // namespace quillmoor
