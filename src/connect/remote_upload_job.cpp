#include "connect/remote_job_common.h"
#include "connect/remote_jobs.h"
#include "connect/remote_tree.h"
#include "entries/paths.h"

namespace quillmoor {

namespace progress = quillops::progress;

void remote_upload_job(RemoteConnection connection, std::vector<fs::path> sources, std::string destination,
                       quillops::Sender<quillops::OpProgress> out, quillops::Receiver<quillops::OpControl> control,
                       ConnectOptions options) {
  SharedJobControl job = make_job_control(std::move(control));
  std::unique_ptr<RemoteBackend> backend = connect_for_job(connection, options, out, fs::path(destination));
  if (!backend) return;

  std::vector<TransferItem> plan;
  for (fs::path source : sources) {
    while (!source.has_filename() && source.has_relative_path()) source = source.parent_path();
    if (!source.has_filename()) continue;  // a drive root has no name to give the copy
    collect_local_tree(source, remote_child_path(destination, utf8_lossy(source.filename().native())), plan);
  }
  TransferCounts counts = announce_plan(plan, out);

  for (const TransferItem& item : plan) {
    if (job_cancel_requested(*job)) {
      out.send(progress::Cancelled{});
      return;
    }
    if (item.is_dir) {
      (void)backend->make_dir(item.remote_path);  // an existing folder is fine
      continue;
    }
    TransferResult r = ticking_transfer(out, item.local_path, counts, [&](const ByteCounter& bytes) {
      return backend->upload(item.local_path, item.remote_path, bytes, job);
    });
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      out.send(progress::Cancelled{});
      return;
    }
    if (auto* failed = std::get_if<transfer::Failed>(&r)) {
      ++counts.errors;
      out.send(progress::ItemError{item.local_path, failed->message});
      continue;
    }
    ++counts.files_done;
    counts.bytes_done += item.size;
    out.send(progress::Progress{item.local_path, counts.files_done, counts.files_total, counts.bytes_done,
                                counts.bytes_total});
  }
  out.send(progress::Finished{counts.files_done, counts.errors});
}

}  // namespace quillmoor
