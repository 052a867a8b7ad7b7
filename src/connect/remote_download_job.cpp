/*
 * Downloads a selection in two passes: it first lists the whole tree into a plan and announces the
 * totals, then works through the plan in order. Each file passes through the name question, the
 * transfer and, when asked for, the checksum check. Failures of single items are reported and the
 * loop goes on, while a cancel at any of these steps sends Cancelled and ends the job without
 * Finished.
 */
#include "connect/download_checksum.h"
#include "connect/remote_job_common.h"
#include "connect/remote_jobs.h"
#include "connect/remote_tree.h"
#include "remote/local_file.h"

#include <set>

namespace quillmoor {

namespace progress = quillops::progress;

void remote_download_job(RemoteConnection connection, std::vector<DownloadSource> sources, fs::path destination,
                         bool verify, quillops::Sender<quillops::OpProgress> out,
                         quillops::Receiver<quillops::OpControl> control, ConnectOptions options) {
  // One job control is shared by the name question, the transfer and the checksum check, so a
  // cancel can reach whichever of them is running.
  SharedJobControl job = make_job_control(std::move(control));
  std::unique_ptr<RemoteBackend> backend = connect_for_job(connection, options, out, destination);
  if (!backend) return;

  std::vector<TransferItem> plan;
  for (const DownloadSource& s : sources) {
    if (!downloadable_name(s.name)) continue;  // nothing may land outside the destination
    collect_remote_tree(*backend, s.remote_path, destination / s.name, s.is_dir, s.size, plan);
  }
  TransferCounts counts = announce_plan(plan, out);
  // What the server refused is named by its place there.
  const std::string url = remote_display_url(connection);
  ConflictAnswers answers;
  // The ".sha256" files the checks put in place: a published one met later
  // in the plan lands on the job's own file, not on one of the user's.
  std::set<fs::path> placed_sidecars;

  for (TransferItem& item : plan) {
    if (job_cancel_requested(*job)) {
      out.send(progress::Cancelled{});
      return;
    }
    // Refused entries are planned as files, so they are part of files_total but never reach
    // files_done.
    if (!item.refused.empty()) {
      ++counts.errors;
      out.send(progress::ItemError{fs::path(url + item.remote_path), item.refused});
      continue;
    }
    std::error_code ec;
    if (item.is_dir) {
      // A folder that already exists is not an error here, so downloading into an existing tree
      // merges with it.
      fs::create_directories(item.local_path, ec);
      if (ec) {
        ++counts.errors;
        out.send(progress::ItemError{item.local_path, os_error_text(ec.value())});
      }
      continue;
    }
    // A local file of that name is asked about, as a local copy asks.
    const fs::path folder = item.local_path.parent_path();
    std::string name = item.local_path.filename().native();
    const TargetDecision decision = settle_target_name(
        name,
        [&](const std::string& n) {
          // symlink_status looks at the link itself, so a dangling link also counts as a taken
          // name. The error code form keeps a failed lookup from throwing.
          std::error_code missing;
          return !placed_sidecars.contains(folder / n) && fs::exists(fs::symlink_status(folder / n, missing));
        },
        [&](const std::string& n) { return folder / n; }, answers, out, *job);
    if (decision == TargetDecision::Cancel) {
      out.send(progress::Cancelled{});
      return;
    }
    // A skipped file moves no counter, so a job can finish with fewer files and bytes than it
    // announced.
    if (decision == TargetDecision::Skip) continue;
    item.local_path = folder / name;
    fs::create_directories(folder, ec);  // a failure shows in the transfer itself
    TransferResult r = ticking_transfer(out, item.local_path, counts, [&](const ByteCounter& bytes) {
      return backend->download(item.remote_path, item.local_path, bytes, job);
    });
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      out.send(progress::Cancelled{});
      return;
    }
    if (auto* failed = std::get_if<transfer::Failed>(&r)) {
      ++counts.errors;
      out.send(progress::ItemError{failed->local ? item.local_path : fs::path(url + item.remote_path), failed->message});
      continue;
    }
    // Adds the planned size, and only after a successful transfer, so a failed file leaves the
    // byte total where it was.
    counts.bytes_done += item.size;
    // A checksum file is not checked itself, otherwise "a.iso.sha256" would lead to a search for
    // "a.iso.sha256.sha256".
    if (verify && !is_checksum_sidecar_name(item.local_path.filename().native())) {
      ChecksumStep step = check_downloaded_file(*backend, item.remote_path, item.local_path, job);
      if (step.cancelled) {
        out.send(progress::Cancelled{});
        return;
      }
      // concat changes the path it is called on, so it works on a copy: item.local_path is still
      // needed for the messages below.
      if (step.sidecar_placed) placed_sidecars.insert(fs::path(item.local_path).concat(".sha256"));
      if (step.message) {
        ++counts.errors;
        out.send(progress::ItemError{item.local_path, std::move(*step.message)});
      }
    }
    // A file whose check left a message is still counted as done, so one file can raise both the
    // done and the error count.
    ++counts.files_done;
    out.send(progress::Progress{item.local_path, counts.files_done, counts.files_total, counts.bytes_done,
                                counts.bytes_total});
  }
  out.send(progress::Finished{counts.files_done, counts.errors});
}

}  // namespace quillmoor
