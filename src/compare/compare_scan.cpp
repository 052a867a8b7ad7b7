#include "compare/compare_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/dir_enum.h"

namespace quillmoor {

namespace {

using platform::DirEntryType;
using platform::DirHandle;

unsigned char path_rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); }

struct WalkFrame {
  std::optional<DirHandle> dir;
  std::string rel;  // relative path with a trailing separator, empty at the top
  std::vector<std::pair<std::string, DirEntryType>> entries;
  size_t next = 0;
};

constexpr size_t kCompareOpenFolders = 64;

}  // namespace

bool compare_path_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = path_rank(a[i]), y = path_rank(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds) {
  return (seconds + 11'644'473'600LL) * 10'000'000LL + nanoseconds / 100;
}

CompareMap walk_compare_tree(const fs::path& folder, const quillops::Sender<CompareScanEvent>& events,
                             CompareCount& files, const std::atomic<bool>& cancel) {
  CompareMap map;
  auto record = [&](std::string key, const platform::EntryStat& st) {
    map.emplace_back(std::move(key), CompareFileInfo{st.size, filetime_from_unix(st.mtime_sec, st.mtime_nsec)});
    std::lock_guard lock(files.mutex);  // the other walk's counts stay in order
    if (++files.files % kCompareProgressEvery == 0) events.send(compare_event::Progress{files.files});
  };
  auto root = DirHandle::open(folder);
  if (!root) {
    // A compared path naming a file contributes that one file.
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      record("", platform::EntryStat{false, false, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec,
                                     static_cast<uint32_t>(st.st_mtim.tv_nsec), 0});
    return map;
  }
  std::vector<WalkFrame> frames;
  auto push = [&](DirHandle dir, std::string rel) {
    WalkFrame frame;
    frame.rel = std::move(rel);
    dir.for_each([&](const char* name, size_t length, DirEntryType type) {
      frame.entries.emplace_back(std::string(name, length), type);
    });
    if (frames.size() < kCompareOpenFolders) frame.dir = std::move(dir);
    frames.push_back(std::move(frame));
  };
  push(std::move(*root), "");
  const std::string base = folder.native() + (folder.native().ends_with('/') ? "" : "/");
  while (!frames.empty()) {
    WalkFrame& top = frames.back();
    if (top.next == top.entries.size()) {
      frames.pop_back();
      continue;
    }
    if (cancel.load(std::memory_order_relaxed)) break;
    auto [name, type] = std::move(top.entries[top.next++]);
    if (type == DirEntryType::Link || type == DirEntryType::Other) continue;
    if (type == DirEntryType::Dir) {
      std::string rel = top.rel + name + '/';
      auto child = top.dir ? top.dir->open_child(name.c_str()) : DirHandle::open_no_follow(base + rel);
      if (child) push(std::move(*child), std::move(rel));
      continue;
    }
    std::expected<platform::EntryStat, std::error_code> st =
        top.dir ? top.dir->stat_entry(name.c_str())
                : std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (!st) {
      struct stat raw;
      if (::lstat((base + top.rel + name).c_str(), &raw) != 0) continue;
      if (S_ISDIR(raw.st_mode)) {
        std::string rel = top.rel + name + '/';
        if (auto child = DirHandle::open_no_follow(base + rel)) push(std::move(*child), std::move(rel));
        continue;
      }
      if (!S_ISREG(raw.st_mode)) continue;
      st = platform::EntryStat{false, false, static_cast<uint64_t>(raw.st_size), raw.st_mtim.tv_sec,
                               static_cast<uint32_t>(raw.st_mtim.tv_nsec), 0};
    }
    if (st->is_link) continue;
    if (st->is_dir) {  // the listing did not know the type
      std::string rel = top.rel + name + '/';
      if (auto child = top.dir->open_child(name.c_str())) push(std::move(*child), std::move(rel));
      continue;
    }
    if (type == DirEntryType::Unknown) {
      struct stat raw;  // a pipe or device the listing did not name
      if (::lstat((base + top.rel + name).c_str(), &raw) != 0 || !S_ISREG(raw.st_mode)) continue;
    }
    record(top.rel + name, *st);
  }
  std::sort(map.begin(), map.end(), [](const auto& a, const auto& b) { return compare_path_less(a.first, b.first); });
  return map;
}

CompareStatus compare_status(const std::optional<CompareFileInfo>& left,
                             const std::optional<CompareFileInfo>& right) {
  if (!left) return CompareStatus::RightOnly;
  if (!right) return CompareStatus::LeftOnly;
  if (left->size != right->size) return CompareStatus::Different;
  if (left->modified && right->modified) {
    const int64_t a = *left->modified, b = *right->modified;
    if ((a > b ? a - b : b - a) >= kCompareTimeTolerance) return CompareStatus::Different;
  }
  return CompareStatus::Identical;
}

// How many paths the two sorted maps hold together.
size_t merged_count(const CompareMap& left, const CompareMap& right) {
  size_t n = 0, i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    const bool l = compare_path_less(left[i].first, right[j].first);
    const bool r = !l && compare_path_less(right[j].first, left[i].first);
    i += !r;
    j += !l;
    ++n;
  }
  return n + (left.size() - i) + (right.size() - j);
}

std::vector<CompareItem> merge_compare_maps(CompareMap left, CompareMap right) {
  // Sized once and the paths moved, not copied: the result of 100,000-file
  // trees is the scan's largest allocation.
  std::vector<CompareItem> items;
  items.reserve(merged_count(left, right));
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    CompareItem item;
    if (j == right.size() || (i < left.size() && compare_path_less(left[i].first, right[j].first))) {
      item.path = std::move(left[i].first);
      item.left = left[i++].second;
    } else if (i == left.size() || compare_path_less(right[j].first, left[i].first)) {
      item.path = std::move(right[j].first);
      item.right = right[j++].second;
    } else {
      item.path = std::move(left[i].first);
      item.left = left[i++].second;
      item.right = right[j++].second;
    }
    item.status = compare_status(item.left, item.right);
    items.push_back(std::move(item));
  }
  return items;
}

void scan_two_trees(const fs::path& left, const fs::path& right, const quillops::Sender<CompareScanEvent>& events,
                    const std::atomic<bool>& cancel) {
  // The two walks run at once, sharing the count: the result is the same
  // as one after the other, and a disk seldom has only one tree's worth of
  // metadata to give at a time.
  CompareCount files;
  CompareMap right_map;
  std::thread right_walk([&] { right_map = walk_compare_tree(right, events, files, cancel); });
  CompareMap left_map = walk_compare_tree(left, events, files, cancel);
  right_walk.join();
  if (cancel.load()) {
    events.send(compare_event::Done{});
    return;
  }
  events.send(compare_event::Done{merge_compare_maps(std::move(left_map), std::move(right_map))});
}

CompareScanHandle start_compare_scan(fs::path left, fs::path right) {
  auto [sender, receiver] = quillops::channel<CompareScanEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread([left = std::move(left), right = std::move(right), sender = std::move(sender), cancel] {
    scan_two_trees(left, right, sender, *cancel);
  }).detach();
  return CompareScanHandle{std::move(receiver), std::move(cancel)};
}

}  // namespace quillmoor
