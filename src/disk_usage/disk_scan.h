// Measuring a folder tree into a tree of nodes, each folder with the total
// size below it and its entries largest first.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quillops/channel.h"
#include "text/path_text.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct DiskNode {
  std::string name;  // last component as text; the whole path for a root like "/"
  PathText path;                   // held as text: a scan keeps one per file
  std::vector<DiskNode> children;  // largest first; equal sizes in listing order
  uint64_t size = 0;               // a file's or link's own length; a folder's sum
  bool is_dir = false;             // folders that were entered
};

namespace disk_event {
struct Progress { uint64_t files = 0, bytes = 0; };
struct Done {
  DiskNode root;
  bool complete = true;  // false: cancelled, the tree holds what was visited
};
}  // namespace disk_event

using DiskScanEvent = std::variant<disk_event::Progress, disk_event::Done>;

struct DiskScanJob {
  quillops::Receiver<DiskScanEvent> events;
  std::shared_ptr<std::atomic<bool>> cancel;
};

inline constexpr uint64_t kDiskProgressEvery = 200;

struct DiskScanCounters {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// Never follows a link; the root of another mount inside (a file system or
// a bind mount) is a leaf of size 0 like a link; what cannot be listed is an
// empty folder of size 0.
DiskNode scan_disk_usage(const fs::path& root, const quillops::Sender<DiskScanEvent>& events,
                         DiskScanCounters& counters, const std::atomic<bool>& cancel);

void disk_usage_scan_job(const fs::path& root, const quillops::Sender<DiskScanEvent>& events,
                         const std::atomic<bool>& cancel);

DiskScanJob start_disk_usage_scan(fs::path root);

// Nodes in the tree, the node itself included.
uint64_t disk_tree_count(const DiskNode& node);

// The node at an index path, stopping at the first index out of range.
const DiskNode& disk_node_at(const DiskNode& root, const std::vector<size_t>& index_path);

}  // namespace quillmoor
