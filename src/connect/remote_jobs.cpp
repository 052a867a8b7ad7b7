#include "connect/remote_jobs.h"

#include <system_error>
#include <thread>

#include "connect/remote_connect.h"
#include "connect/remote_job_common.h"
#include "connect/transfer_ticker.h"
#include "platform/thread_name.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

using quillops::OpControl;
using quillops::OpProgress;

// A refused thread leaves the channels without a message: the queue shows
// the job as stopped unexpectedly. So does a ticker the system refuses.
template <class Body>
quillops::OperationHandle start_job(std::string title, const char* thread_name, Body body) {
  auto [handle, ends] = quillops::make_operation_channels(std::move(title));
  try {
    std::thread([thread_name, ends = std::move(ends), body = std::move(body)]() mutable {
      set_current_thread_name(thread_name);
      try {
        body(std::move(ends.progress), std::move(ends.control));
      } catch (const std::system_error&) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return std::move(handle);
}

}  // namespace

std::unique_ptr<RemoteBackend> connect_for_job(const RemoteConnection& connection, const ConnectOptions& options,
                                               const quillops::Sender<OpProgress>& progress,
                                               const fs::path& error_path) {
  auto backend = connect_remote(connection, options);
  if (backend) return std::move(*backend);
  progress.send(quillops::progress::ItemError{error_path,
                                              tr("Could not connect: ", "Connexion impossible : ") + backend.error()});
  progress.send(quillops::progress::Finished{0, 1});
  return nullptr;
}

TransferResult ticking_transfer(const quillops::Sender<OpProgress>& progress, const fs::path& label,
                                const TransferCounts& counts,
                                const std::function<TransferResult(const ByteCounter&)>& transfer) {
  ByteCounter bytes = make_byte_counter();
  ScopedTicker ticker(TickerState{progress, label, nullptr, bytes, counts.bytes_done, counts.files_done,
                                  counts.files_total, counts.bytes_total});
  TransferResult result = transfer(bytes);
  ticker.stop();
  return result;
}

quillops::OperationHandle start_remote_delete(RemoteConnection connection, std::vector<RemoteDeleteItem> items,
                                              ConnectOptions options) {
  return start_job(tr("Remote deletion", "Suppression distante"), "suppression-distante",
                   [connection = std::move(connection), items = std::move(items), options = std::move(options)](
                       quillops::Sender<OpProgress> progress, quillops::Receiver<OpControl> control) mutable {
                     remote_delete_job(std::move(connection), std::move(items), std::move(progress),
                                       std::move(control), std::move(options));
                   });
}

quillops::OperationHandle start_remote_upload(RemoteConnection connection, std::vector<fs::path> sources,
                                              std::string destination, ConnectOptions options) {
  return start_job(tr("Upload in progress", "Envoi en cours"), "envoi",
                   [connection = std::move(connection), sources = std::move(sources),
                    destination = std::move(destination), options = std::move(options)](
                       quillops::Sender<OpProgress> progress, quillops::Receiver<OpControl> control) mutable {
                     remote_upload_job(std::move(connection), std::move(sources), std::move(destination),
                                       std::move(progress), std::move(control), std::move(options));
                   });
}

quillops::OperationHandle start_remote_download(RemoteConnection connection, std::vector<DownloadSource> sources,
                                                fs::path destination, bool verify, ConnectOptions options) {
  return start_job(tr("Download in progress", "Telechargement en cours"), "telechargement",
                   [connection = std::move(connection), sources = std::move(sources),
                    destination = std::move(destination), verify, options = std::move(options)](
                       quillops::Sender<OpProgress> progress, quillops::Receiver<OpControl> control) mutable {
                     remote_download_job(std::move(connection), std::move(sources), std::move(destination), verify,
                                         std::move(progress), std::move(control), std::move(options));
                   });
}

}  // namespace quillmoor
