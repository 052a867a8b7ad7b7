/*
 * Walks a folder tree depth first and adds up sizes from the leaves to the root.
 * start_disk_usage_scan runs the job on its own thread; DiskScan::fill lists a folder, enters its
 * subfolders and sends Progress on the way, and the job ends by sending Done with the whole tree.
 * The counters span the entire scan, whereas each node's size is the sum of its children. The
 * cancel flag is checked before each entry, and what was visited until then is kept.
 */
#include "disk_usage/disk_scan.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/dir_enum.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

using platform::DirEntryType;
using platform::DirHandle;

// File names are plain bytes on disk; valid UTF-8 is copied unchanged, and anything else is
// rebuilt one decoded character at a time.
std::string text_of(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) append_utf8(out, decode_utf8_at(bytes, i));
  return out;
}

bool is_kernel_path(const fs::path& path) {
  const std::string& p = path.native();
  // The character after the prefix must end the component: "/proc" and "/proc/1" match, "/process"
  // does not.
  for (std::string_view top : {"/proc", "/sys"})
    if (p.starts_with(top) && (p.size() == top.size() || p[top.size()] == '/')) return true;
  return false;
}

constexpr size_t kDiskOpenFolders = 64;

class DiskScan {
 public:
  DiskScan(const quillops::Sender<DiskScanEvent>& events, DiskScanCounters& counters, const std::atomic<bool>& cancel)
      : events_(events), counters_(counters), cancel_(cancel) {}

  DiskNode run(const fs::path& root) {
    DiskNode node;
    node.path = root;
    node.name = root.has_filename() ? text_of(root.filename().native()) : text_of(root.native());
    node.is_dir = true;
    std::error_code ec;
    // Made absolute and normalised first, so that "/home/../proc" is recognised as well.
    const fs::path absolute = fs::absolute(root, ec).lexically_normal();
    if (ec || is_kernel_path(absolute)) return node;
    auto dir = DirHandle::open(root);
    // Catches what the textual test cannot, such as a link that leads into a kernel file system.
    if (!dir || dir->on_kernel_file_system()) return node;
    fill(node, std::move(*dir), 0);
    return node;
  }

 private:
  void fill(DiskNode& node, DirHandle dir, size_t depth) {
    std::vector<std::pair<std::string, DirEntryType>> entries;
    dir.for_each([&](const char* name, size_t length, DirEntryType type) { entries.emplace_back(std::string(name, length), type); });
    std::optional<DirHandle> held;
    // From depth 64 on, held stays empty, and the calls below have the child's full path to work
    // with.
    if (depth < kDiskOpenFolders) held = std::move(dir);
    uint64_t sum = 0;
    node.children.reserve(entries.size());
    std::string prefix = node.path.native();
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    for (auto& [name, type] : entries) {
      // Leaves the loop but not the function: the entries gathered so far are still sorted and
      // summed, here and in each parent.
      if (cancel_.load(std::memory_order_relaxed)) break;
      DiskNode child;
      child.path = prefix + name;
      auto st = platform::stat_in(held, name.c_str(), child.path.path());
      if (!st) continue;  // gone since the listing
      child.name = text_of(name);
      // A mount inside the scanned folder is a leaf like a link to a folder:
      // another volume is not measured as part of this one (and a dead
      // network mount cannot stall the scan, nor a bind mount loop it).
      if (st->is_dir && !st->is_link && !st->mount_root) {
        child.is_dir = true;
        auto sub = platform::open_in(held, name.c_str(), child.path.path());
        // The recursive call sets child.size before it is added to sum. A folder that cannot be
        // opened stays in the tree with size 0.
        if (sub) fill(child, std::move(*sub), depth + 1);
      } else {
        child.size = st->mount_root ? 0 : st->size;
        // Links and mount points count as files here; folders that are entered do not.
        ++counters_.files;
        counters_.bytes += child.size;
        // The count runs across all folders, so events come at 200, 400, 600 and so on, wherever
        // the walk is.
        if (counters_.files % kDiskProgressEvery == 0)
          events_.send(disk_event::Progress{counters_.files, counters_.bytes});
      }
      sum += child.size;
      node.children.push_back(std::move(child));
    }
    node.children.shrink_to_fit();
    // Runs after the children's own sizes are final; being stable, it leaves equal sizes in
    // listing order.
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
    node.size = sum;
  }

  const quillops::Sender<DiskScanEvent>& events_;
  DiskScanCounters& counters_;
  const std::atomic<bool>& cancel_;
};

}  // namespace

DiskNode scan_disk_usage(const fs::path& root, const quillops::Sender<DiskScanEvent>& events,
                         DiskScanCounters& counters, const std::atomic<bool>& cancel) {
  return DiskScan(events, counters, cancel).run(root);
}

void disk_usage_scan_job(const fs::path& root, const quillops::Sender<DiskScanEvent>& events,
                         const std::atomic<bool>& cancel) {
  DiskScanCounters counters;
  DiskNode tree = scan_disk_usage(root, events, counters, cancel);
  // A cancelled scan sends Done too, marked incomplete, so the receiver gets a last event either
  // way.
  events.send(disk_event::Done{std::move(tree), !cancel.load()});
}

DiskScanJob start_disk_usage_scan(fs::path root) {
  auto [sender, receiver] = quillops::channel<DiskScanEvent>();
  // Shared by the thread and the returned job, so the flag outlives whichever ends first. The
  // thread is detached, and setting the flag is how the caller stops it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread([root = std::move(root), sender = std::move(sender), cancel] {
    disk_usage_scan_job(root, sender, *cancel);
  }).detach();
  return DiskScanJob{std::move(receiver), std::move(cancel)};
}

// A file counts 1, and a folder holding three files counts 4.
uint64_t disk_tree_count(const DiskNode& node) {
  uint64_t n = 1;
  for (const DiskNode& child : node.children) n += disk_tree_count(child);
  return n;
}

const DiskNode& disk_node_at(const DiskNode& root, const std::vector<size_t>& index_path) {
  const DiskNode* node = &root;
  for (size_t index : index_path) {
    // With the path {0, 2}, a first child that has only two entries is itself the result. The
    // reference points into root's tree and is valid only while that tree lives unchanged.
    if (index >= node->children.size()) break;
    node = &node->children[index];
  }
  return *node;
}

}  // namespace quillmoor
