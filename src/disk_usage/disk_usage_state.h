// The disk usage window's state: its scan, the tree and the folder shown.
#pragma once

#include <optional>
#include <vector>

#include "disk_usage/disk_scan.h"

namespace quillmoor {

struct DiskUsageWindow {
  std::optional<DiskScanJob> job;
  fs::path root;
  std::vector<size_t> stack;  // index path of the folder shown
  std::optional<DiskNode> tree;
  // disk_tree_count of the tree, counted again only when the tree changed.
  struct TreeCount {
    const void* children_at = nullptr;
    size_t children = 0;
    uint64_t size = 0;
    uint64_t items = 0;
  };
  mutable TreeCount counted;
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool scanning = true;
  bool partial = false;  // the tree came from a cancelled scan
};

// How many items the tree holds (the status line says it every frame).
uint64_t disk_tree_items(const DiskUsageWindow& window);

struct DiskUsageRequests {
  bool close = false;
  bool cancel = false;
  bool rescan = false;
  std::optional<std::vector<size_t>> navigate;
};

// Replaces the window, stopping the scan of the one it replaces.
void open_disk_usage_window(std::optional<DiskUsageWindow>& window, const fs::path& root);

// The mount point holding the folder ("/home", "/media/stick", "/"); its
// topmost ancestor when the mount table cannot tell.
fs::path disk_usage_volume_root(const fs::path& folder);

void poll_disk_usage_window(DiskUsageWindow& window);

void carry_out_disk_usage_requests(std::optional<DiskUsageWindow>& window, const DiskUsageRequests& requests);

}  // namespace quillmoor
