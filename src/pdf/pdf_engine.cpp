/*
 * Starts the one PDFium worker thread and shuts it down again. pdfium_worker_start claims a
 * process-wide flag, binds the library and gives the thread one end of a request and a reply
 * channel, while the returned PdfEngine keeps the other ends. A failed start or the engine's
 * destructor gives the flag back, so the next start has to wait until the previous worker is
 * joined.
 */
#include "pdf/pdf_engine.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "pdf/pdf_worker.h"
#include "pdf/pdfium_api.h"
#include "platform/thread_name.h"

namespace quillmoor {

namespace {

std::atomic<bool> engine_busy{false};

}  // namespace

// Relies on each alternative of PdfReply having a doc_id; a new one without it does not compile.
uint64_t pdf_reply_doc_id(const PdfReply& reply) {
  return std::visit([](const auto& r) { return r.doc_id; }, reply);
}

bool pdfium_busy() { return engine_busy.load(); }

PdfEngine::PdfEngine(quillops::Sender<PdfRequest> requests, quillops::Receiver<PdfReply> replies,
                     std::thread worker, std::shared_ptr<std::atomic<bool>> finished,
                     std::shared_ptr<std::atomic<bool>> stop)
    : requests_(std::move(requests)),
      replies_(std::move(replies)),
      worker_(std::move(worker)),
      finished_(std::move(finished)),
      stop_(std::move(stop)) {}

PdfEngine::~PdfEngine() {
  if (stop_) stop_->store(true);
  // Must come before join(): a worker waiting for its next request ends when the channel closes.
  requests_ = quillops::Sender<PdfRequest>();
  if (worker_.joinable()) worker_.join();
  engine_busy.store(false, std::memory_order_release);
}

std::expected<std::unique_ptr<PdfEngine>, std::string> pdfium_worker_start(const std::filesystem::path& library,
                                                                           PdfRepaint repaint) {
  // Tests and claims in one step, so one of two racing callers goes on. Each failure below must
  // clear the flag.
  if (engine_busy.exchange(true)) return std::unexpected(std::string("PDFium est deja utilise par une autre instance."));
  std::expected<PdfiumApi, std::string> api = load_pdfium_api(library);
  if (!api) {
    engine_busy.store(false, std::memory_order_release);
    return std::unexpected(api.error());
  }
  auto [request_tx, request_rx] = quillops::channel<PdfRequest>();
  auto [reply_tx, reply_rx] = quillops::channel<PdfReply>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread worker;
  try {
    // The thread gets a copy of the bindings, so `api` is still usable in the catch, and shares
    // ownership of `stop`, which keeps the raw pointer valid.
    worker = std::thread([api = *api, rx = std::move(request_rx), tx = std::move(reply_tx),
                          repaint = std::move(repaint), finished, stop]() mutable {
      set_current_thread_name("pdfium");
      pdfium_thread_main(api, std::move(rx), std::move(tx), std::move(repaint), stop.get());
      finished->store(true);
    });
  } catch (const std::system_error& e) {
    dlclose(api->module);
    engine_busy.store(false, std::memory_order_release);
    return std::unexpected(std::string("Impossible de lancer le thread PDFium : ") + e.what());
  }
  // After a successful start the module stays mapped for the process's life.
  return std::make_unique<PdfEngine>(std::move(request_tx), std::move(reply_rx), std::move(worker),
                                     std::move(finished), std::move(stop));
}

}  // namespace quillmoor
