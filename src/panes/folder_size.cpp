#include "panes/folder_size.h"

#include <system_error>
#include <thread>
#include <vector>

#include "platform/dir_enum.h"

namespace quillmoor {

using platform::DirEntryType;
using platform::DirHandle;

FolderSizeCache::FolderSizeCache() : running_(std::make_shared<std::atomic<unsigned>>(0)) {
  auto [tx, rx] = quillops::channel<FolderSizeResult>();
  sender_ = std::move(tx);
  receiver_ = std::move(rx);
}

std::optional<uint64_t> FolderSizeCache::request(const RepaintRequester& repaint, const fs::path& folder) {
  if (auto it = sizes_.find(folder); it != sizes_.end()) return it->second;
  // Only this thread increases the counter, so the check needs no CAS.
  if (running_->load() >= kMaxWalks) return std::nullopt;
  sizes_.emplace(folder, std::nullopt);
  running_->fetch_add(1);
  try {
    std::thread(folder_size_thread, sender_, folder, running_, repaint).detach();
  } catch (const std::system_error&) {
    // log: no thread for a folder size; asked again on a later frame.
    running_->fetch_sub(1);
    sizes_.erase(folder);
  }
  return std::nullopt;
}

size_t FolderSizeCache::drain() {
  size_t n = 0;
  while (auto r = receiver_.try_recv()) {
    sizes_[r.value->first] = r.value->second;
    ++n;
  }
  return n;
}

void folder_size_thread(quillops::Sender<FolderSizeResult> sender, fs::path folder,
                        std::shared_ptr<std::atomic<unsigned>> running, RepaintRequester repaint) {
  uint64_t size = folder_size_walk(folder);
  sender.send({std::move(folder), size});
  running->fetch_sub(1);
  request_repaint(repaint, std::chrono::milliseconds(0));
}

namespace {

// Folders open at once during a walk; deeper trees close and reopen the
// shallow ones instead of running out of descriptors.
constexpr size_t kMaxOpenFolders = 48;

struct Frame {
  std::optional<DirHandle> dir;
  std::string name;  // inside the parent frame
  std::vector<std::string> subfolders;
  size_t next = 0;
};

class Walk {
 public:
  uint64_t run(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec) return 0;
    if (path_starts_with(absolute, "/proc") || path_starts_with(absolute, "/sys")) return 0;
    auto root = DirHandle::open_no_follow(absolute);
    if (!root || root->on_kernel_file_system()) return 0;
    auto st = root->stat_self();
    if (!st) return 0;
    device_ = st->device;
    is_system_root_ = path_equal(absolute, "/");

    frames_.push_back(Frame{std::move(*root), absolute.native(), {}, 0});
    open_count_ = 1;
    read_frame(frames_.back(), true);

    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next >= top.subfolders.size()) {
        if (top.dir) --open_count_;
        frames_.pop_back();
        continue;
      }
      if (!top.dir && !reopen_top()) {
        top.next = top.subfolders.size();
        continue;
      }
      std::string name = std::move(frames_.back().subfolders[frames_.back().next++]);
      descend(std::move(name));
    }
    return total_;
  }

 private:
  void read_frame(Frame& frame, bool is_root) {
    DirHandle& dir = *frame.dir;
    dir.for_each([&](const char* name, size_t length, DirEntryType type) {
      if (is_root && is_system_root_) {
        std::string_view n(name, length);
        if (n == "proc" || n == "sys") return;
      }
      if (type == DirEntryType::Dir) {
        frame.subfolders.emplace_back(name, length);
        return;
      }
      auto st = dir.stat_entry(name);
      if (!st) return;
      if (st->is_dir) frame.subfolders.emplace_back(name, length);
      else total_ += st->size;  // a link counts its own size
    });
  }

  void descend(std::string name) {
    Frame& parent = frames_.back();
    auto child = parent.dir->open_child(name.c_str());
    if (!child) return;
    auto st = child->stat_self();
    if (!st || st->device != device_) return;  // another file system is not ours to count
    make_room();
    frames_.push_back(Frame{std::move(*child), std::move(name), {}, 0});
    ++open_count_;
    read_frame(frames_.back(), false);
  }

  // Closes the shallowest open folder other than the root and the top.
  void make_room() {
    if (open_count_ < kMaxOpenFolders) return;
    for (size_t i = 1; i + 1 < frames_.size(); ++i) {
      if (frames_[i].dir) {
        frames_[i].dir.reset();
        --open_count_;
        return;
      }
    }
  }

  // Opens the top frame again from its nearest open ancestor.
  bool reopen_top() {
    size_t top = frames_.size() - 1;
    size_t j = top;
    while (!frames_[j].dir) --j;  // the root always stays open
    for (size_t k = j + 1; k <= top; ++k) {
      auto d = frames_[k - 1].dir->open_child(frames_[k].name.c_str());
      if (!d) return false;
      auto st = d->stat_self();
      if (!st || st->device != device_) return false;
      make_room();
      frames_[k].dir = std::move(*d);
      ++open_count_;
    }
    return true;
  }

  std::vector<Frame> frames_;
  size_t open_count_ = 0;
  uint64_t total_ = 0;
  uint64_t device_ = 0;
  bool is_system_root_ = false;
};

}  // namespace

uint64_t folder_size_walk(const fs::path& folder) { return Walk().run(folder); }

}  // namespace quillmoor
