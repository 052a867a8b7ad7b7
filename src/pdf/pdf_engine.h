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
            std::shared_ptr<std::atomic<bool>> finished, std::shared_ptr<std::atomic<bool>> stop);
  PdfEngine(PdfEngine&&) = delete;
  PdfEngine& operator=(PdfEngine&&) = delete;
  // Stops the page being drawn (its copy is killed), closes the request
  // channel, joins the worker, then frees the process-wide flag: a window
  // closes at once whatever the document asks of the engine.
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
  std::shared_ptr<std::atomic<bool>> stop_;
};

// Loads the library at `library`, resolves its entry points and starts the
// worker. Only one engine may exist at a time.
std::expected<std::unique_ptr<PdfEngine>, std::string> pdfium_worker_start(const std::filesystem::path& library,
                                                                           PdfRepaint repaint);

// Whether an engine exists or is being started (tests).
bool pdfium_busy();

}  // namespace quillmoor
