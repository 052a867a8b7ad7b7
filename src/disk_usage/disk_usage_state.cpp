/*
 * Ties a scan job to the window that shows it: opening starts a job, polling moves its events into
 * the window's counters and tree, and requests cancel, restart, navigate or close. An empty
 * optional means no window. Cancelling only raises the job's flag, so polling can still deliver a
 * partial tree afterwards.
 */
#include "disk_usage/disk_usage_state.h"

#include "quillops/volume.h"

namespace quillmoor {

void open_disk_usage_window(std::optional<DiskUsageWindow>& window, const fs::path& root) {
  // Raised before emplace, which destroys the old window and its job handle.
  if (window && window->job) window->job->cancel->store(true);
  window.emplace();
  window->root = root;
  window->job = start_disk_usage_scan(root);
}

fs::path disk_usage_volume_root(const fs::path& folder) {
  // A folder's drive is the file system it lies on, named by its mount
  // point; every path's last parent, "/", would measure all of them.
  if (auto point = quillops::mount_point_of(folder)) return *point;
  fs::path p = folder;
  while (p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  return p;
}

void poll_disk_usage_window(DiskUsageWindow& window) {
  if (!window.job) return;
  while (true) {
    auto got = window.job->events.try_recv();
    if (!got) return;
    if (auto* p = std::get_if<disk_event::Progress>(&*got.value)) {
      window.files = p->files;
      window.bytes = p->bytes;
      continue;
    }
    auto& done = std::get<disk_event::Done>(*got.value);
    window.partial = !done.complete;
    window.tree = std::move(done.root);
    // The stack holds child indices into the previous tree, so the view returns to the root.
    window.stack.clear();
    window.scanning = false;
  }
}

uint64_t disk_tree_items(const DiskUsageWindow& window) {
  if (!window.tree) return 0;
  DiskUsageWindow::TreeCount& c = window.counted;
  const DiskNode& root = *window.tree;
  // Address, count and size of the root's children stand in for comparing whole trees.
  if (c.children_at != root.children.data() || c.children != root.children.size() || c.size != root.size) {
    c.children_at = root.children.data();
    c.children = root.children.size();
    c.size = root.size;
    c.items = disk_tree_count(root);
  }
  return c.items;
}

void carry_out_disk_usage_requests(std::optional<DiskUsageWindow>& window, const DiskUsageRequests& requests) {
  if (!window) return;
  if (requests.close) {
    if (window->job) window->job->cancel->store(true);
    window.reset();
    return;
  }
  if (requests.cancel && window->job) window->job->cancel->store(true);
  if (requests.rescan) {
    // Copied because emplace destroys the window owning this path before the parameter is read.
    const fs::path root = window->root;
    open_disk_usage_window(window, root);
    return;
  }
  if (requests.navigate) window->stack = *requests.navigate;
}

}  // namespace quillmoor
