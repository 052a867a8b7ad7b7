/*
 * Starts the remote jobs, each on a detached thread, and gives the caller a handle at once. The
 * three starters differ only in title, thread name and the arguments they pack into a closure;
 * start_job creates the channels, keeps one side as the handle and moves the other into the
 * thread. Nobody joins these threads, so the channels are the only tie between a job and its
 * handle.
 */
#include "connect/remote_jobs.h"

#include <system_error>
#include <thread>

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
  // thread_name is kept as a bare pointer and read later on the new thread, so it must outlive
  // this call; the starters pass string literals.
  auto [handle, ends] = quillops::make_operation_channels(std::move(title));
  try {
    // The lambda is mutable because it moves ends and body out of itself, which is fine as it runs
    // once. If the thread cannot be created, the lambda is destroyed with the channel ends in it.
    std::thread([thread_name, ends = std::move(ends), body = std::move(body)]() mutable {
      set_current_thread_name(thread_name);
      try {
        body(std::move(ends.progress), std::move(ends.control));
      } catch (const std::system_error&) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  // The explicit move is needed: a name from a structured binding is not moved implicitly on
  // return.
  return std::move(handle);
}

}  // namespace

quillops::OperationHandle start_remote_delete(RemoteConnection connection, std::vector<RemoteDeleteItem> items,
                                              ConnectOptions options) {
  // The title is translated here, on the caller's thread, before the job starts.
  return start_job(tr("Remote deletion", "Suppression distante"), "suppression-distante",
                   [connection = std::move(connection), items = std::move(items), options = std::move(options)](
                       quillops::Sender<OpProgress> progress, quillops::Receiver<OpControl> control) mutable {
                     remote_delete_job(std::move(connection), std::move(items), std::move(progress),
                                       std::move(control), std::move(options));
                   });
}

quillops::OperationHandle start_remote_upload(RemoteConnection connection, std::vector<fs::path> sources,
                                              std::string destination, ConnectOptions options) {
  // The arguments are moved into the closure and from there into the job, so the thread never
  // refers to the caller's variables.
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
  // The closure can be used only once, since running it empties its captures.
  return start_job(tr("Download in progress", "Telechargement en cours"), "telechargement",
                   [connection = std::move(connection), sources = std::move(sources),
                    destination = std::move(destination), verify, options = std::move(options)](
                       quillops::Sender<OpProgress> progress, quillops::Receiver<OpControl> control) mutable {
                     remote_download_job(std::move(connection), std::move(sources), std::move(destination), verify,
                                         std::move(progress), std::move(control), std::move(options));
                   });
}

}  // namespace quillmoor
