// F5 / F6: what a copy or move of the selection to the other pane becomes,
// decided from the kinds of both tabs (local, archive, server), and the
// queued local copy or move every path of the program uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive_extract_selected.h"
#include "connect/remote_jobs.h"
#include "queue/operations_queue.h"
#include "remote/remote_model.h"
#include "panes/tab.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace transfer {
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct Refuse {
  std::string text;  // shown under "Action not allowed"
  bool operator==(const Refuse&) const = default;
};
struct Local {
  bool is_move = false;
  std::vector<fs::path> sources;
  fs::path destination;
  bool operator==(const Local&) const = default;
};
struct Extract {
  fs::path archive;
  std::vector<ExtractionItem> items;
  fs::path destination;
  bool operator==(const Extract&) const = default;
};
struct Upload {
  RemoteConnection connection;
  std::vector<fs::path> sources;
  std::string server_folder;
};
struct Download {
  RemoteConnection connection;
  std::vector<DownloadSource> items;
  fs::path destination;
};
}  // namespace transfer

using TransferDecision = std::variant<transfer::Nothing, transfer::Refuse, transfer::Local, transfer::Extract,
                                      transfer::Upload, transfer::Download>;

// The decision table of F5 (is_move off) and F6 (on), from the source tab
// (its selection) to the destination tab (its folder). Reads no disk.
TransferDecision decide_transfer(const Tab& source, const Tab& destination, bool is_move);

// Queues a download on a connection of its own, labelled "Receive from " and
// the server's short URL, which is also its only volume; checked against the
// server's ".sha256" files when `verify` is set.
uint64_t enqueue_download(OperationsQueue& queue, const transfer::Download& job, bool verify);
// Queues an upload: "Send to " and the short URL, its only volume.
uint64_t enqueue_upload(OperationsQueue& queue, const transfer::Upload& job);

// Component by component; doubled and trailing separators do not count.
bool same_folder(const fs::path& a, const fs::path& b);
// `inner` is `outer` or lies below it.
bool path_within(const fs::path& inner, const fs::path& outer);

// Volume texts of `paths` (and `extra`), sorted, neighbours deduplicated.
std::vector<std::string> volume_list(const std::vector<fs::path>& paths, const std::optional<fs::path>& extra);

// Queues a local copy or move into `destination`; returns the queue id.
// Verification only for a copy with `verify_after_copy`.
uint64_t enqueue_local_transfer(OperationsQueue& queue, bool is_move, std::vector<fs::path> sources,
                                fs::path destination, bool verify_after_copy);
uint64_t enqueue_extraction(OperationsQueue& queue, transfer::Extract job);

class FileActionSink;
// Decides and acts: a refusal is reported, a local transfer, an extraction,
// an upload or a download is queued. Returns the decision that was taken.
TransferDecision copy_or_move_to_other_pane(const Tab& source, const Tab& destination, bool is_move,
                                            OperationsQueue& queue, bool verify_after_copy, FileActionSink& sink);

// "Action not allowed" / "Action impossible".
std::string not_allowed_title();
// The refusal of local-disk actions (new file, batch rename, ZIP) in a server tab.
std::string local_only_text();

}  // namespace quillmoor
