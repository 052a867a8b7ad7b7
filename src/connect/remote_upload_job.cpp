#include "connect/remote_job_common.h"
#include "connect/remote_jobs.h"
#include "connect/remote_tree.h"
#include "entries/paths.h"

#include <map>
#include <set>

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
  ConflictAnswers answers;
  // The names of each server folder files go into: a folder this job made
  // holds none yet, any other is listed once, when first needed. A folder
  // the server will not list keeps its refusal: nothing is sent into it
  // unasked, as if it were empty.
  using Names = std::expected<std::set<std::string>, std::string>;
  std::map<std::string, Names> names_in;
  auto names_of = [&](const std::string& folder) -> Names& {
    auto it = names_in.find(folder);
    if (it != names_in.end()) return it->second;
    auto listed = backend->list(folder);
    if (!listed) return names_in[folder] = std::unexpected(listed.error());
    std::set<std::string> names;
    for (const RemoteEntry& e : *listed) names.insert(e.name);
    return names_in[folder] = std::move(names);
  };
  const std::string url = remote_display_url(connection);

  for (TransferItem& item : plan) {
    if (job_cancel_requested(*job)) {
      out.send(progress::Cancelled{});
      return;
    }
    if (item.is_dir) {
      // An existing folder is fine: its files are asked about one by one.
      if (backend->make_dir(item.remote_path)) names_in[item.remote_path] = std::set<std::string>{};
      continue;
    }
    const std::string folder = remote_parent_path(item.remote_path);
    std::string name = remote_last_name(item.remote_path);
    Names& listed = names_of(folder);
    if (!listed) {
      ++counts.errors;
      out.send(progress::ItemError{fs::path(url + folder), listed.error()});  // the server's folder refused
      continue;
    }
    std::set<std::string>& names = *listed;
    const TargetDecision decision = settle_target_name(
        name, [&](const std::string& n) { return names.contains(n); },
        [&](const std::string& n) { return fs::path(url + remote_child_path(folder, n)); }, answers, out, *job);
    if (decision == TargetDecision::Cancel) {
      out.send(progress::Cancelled{});
      return;
    }
    if (decision == TargetDecision::Skip) continue;
    item.remote_path = remote_child_path(folder, name);
    TransferResult r = ticking_transfer(out, item.local_path, counts, [&](const ByteCounter& bytes) {
      return backend->upload(item.local_path, item.remote_path, bytes, job);
    });
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      out.send(progress::Cancelled{});
      return;
    }
    if (auto* failed = std::get_if<transfer::Failed>(&r)) {
      ++counts.errors;
      // A server that refused the file is named by the file's place on it.
      out.send(progress::ItemError{failed->local ? item.local_path : fs::path(url + item.remote_path), failed->message});
      continue;
    }
    names.insert(name);
    ++counts.files_done;
    counts.bytes_done += item.size;
    out.send(progress::Progress{item.local_path, counts.files_done, counts.files_total, counts.bytes_done,
                                counts.bytes_total});
  }
  out.send(progress::Finished{counts.files_done, counts.errors});
}

}  // namespace quillmoor
