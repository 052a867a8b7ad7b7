/*
 * Deletes a list of server entries one after the other over a connection of its own, reporting
 * each result. A failed entry is counted and the rest still go ahead.
 */
#include "connect/remote_job_common.h"
#include "connect/remote_jobs.h"

namespace quillmoor {

namespace progress = quillops::progress;

void remote_delete_job(RemoteConnection connection, std::vector<RemoteDeleteItem> items,
                       quillops::Sender<quillops::OpProgress> out, quillops::Receiver<quillops::OpControl> control,
                       ConnectOptions options) {
  std::unique_ptr<RemoteBackend> backend = connect_for_job(connection, options, out, fs::path());
  if (!backend) return;
  const uint64_t total = items.size();
  uint64_t done = 0, errors = 0;
  // The total counts the selected items, not what lies inside them: a folder with a thousand files
  // is one step.
  out.send(progress::Started{total, 0});
  for (const RemoteDeleteItem& item : items) {
    // Cancel is looked at between items only, and what was already removed stays removed.
    if (quillops::cancel_requested(control)) {
      out.send(progress::Cancelled{});
      return;
    }
    auto removed = backend->remove_recursive(item.remote_path, item.is_dir);
    if (removed) {
      ++done;
      out.send(progress::Progress{fs::path(item.remote_path), done, total, 0, 0});
    } else {
      ++errors;
      out.send(progress::ItemError{fs::path(item.remote_path), removed.error()});
    }
  }
  // With three items of which the second fails, progress reads 1/3 then 2/3, and this sends 2
  // done, 1 error.
  out.send(progress::Finished{done, errors});
}

}  // namespace quillmoor
