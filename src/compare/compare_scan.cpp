#include "compare/compare_scan.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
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
// Room for some 3,000 relative paths: few blocks, and little left unused.
constexpr size_t kCompareNameBlock = 64 * 1024;

}  // namespace

bool compare_path_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = path_rank(a[i]), y = path_rank(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool compare_path_less(const char* a, const char* b) {
  // The end ranks below the separator, the separator below every other
  // character: the same order as above without measuring the texts.
  auto rank = [](char c) -> unsigned { return c == '\0' ? 0 : c == '/' ? 1 : static_cast<unsigned char>(c) + 1u; };
  for (;; ++a, ++b) {
    const unsigned x = rank(*a), y = rank(*b);
    if (x != y) return x < y;
    if (x == 0) return false;
  }
}

int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds) {
  return (seconds + 11'644'473'600LL) * 10'000'000LL + nanoseconds / 100;
}

void CompareSide::add(std::string_view folder, std::string_view name, uint64_t size, int64_t modified) {
  const size_t need = folder.size() + name.size() + 1;
  if (blocks_.empty() || block_size_ - block_used_ < need) {
    block_size_ = std::max(kCompareNameBlock, need);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, folder.data(), folder.size());
  std::memcpy(at + folder.size(), name.data(), name.size());
  at[need - 1] = '\0';
  block_used_ += need;
  files_.push_back(File{at, size, modified});
}

void CompareSide::sort() {
  std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return compare_path_less(a.path, b.path); });
}

CompareSide walk_compare_tree(const fs::path& folder, const quillops::Sender<CompareScanEvent>& events,
                              CompareCount& files, const std::atomic<bool>& cancel) {
  CompareSide side;
  auto record = [&](std::string_view rel, std::string_view name, const platform::EntryStat& st) {
    side.add(rel, name, st.size, filetime_from_unix(st.mtime_sec, st.mtime_nsec));
    std::lock_guard lock(files.mutex);  // the other walk's counts stay in order
    if (++files.files % kCompareProgressEvery == 0) events.send(compare_event::Progress{files.files});
  };
  auto root = DirHandle::open(folder);
  if (!root) {
    // A compared path naming a file contributes that one file.
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      record("", "", platform::EntryStat{false, false, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec,
                                         static_cast<uint32_t>(st.st_mtim.tv_nsec), 0});
    return side;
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
  auto mount_inside = [&](const WalkFrame& frame, const std::string& name) {
    auto st = platform::stat_in(frame.dir, name.c_str(), base + frame.rel + name);
    return st && st->mount_root;
  };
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
      if (mount_inside(top, name)) continue;  // another mount, as a junction, is not walked
      std::string rel = top.rel + name + '/';
      auto child = platform::open_in(top.dir, name.c_str(), base + rel);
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
        if (mount_inside(top, name)) continue;
        std::string rel = top.rel + name + '/';
        if (auto child = DirHandle::open_no_follow(base + rel)) push(std::move(*child), std::move(rel));
        continue;
      }
      if (!S_ISREG(raw.st_mode)) continue;
      st = platform::EntryStat{false, false, static_cast<uint64_t>(raw.st_size), raw.st_mtim.tv_sec,
                               static_cast<uint32_t>(raw.st_mtim.tv_nsec), 0};
    }
    if (st->is_link || st->mount_root) continue;
    if (st->is_dir) {  // the listing did not know the type
      std::string rel = top.rel + name + '/';
      if (auto child = top.dir->open_child(name.c_str())) push(std::move(*child), std::move(rel));
      continue;
    }
    if (type == DirEntryType::Unknown) {
      struct stat raw;  // a pipe or device the listing did not name
      if (::lstat((base + top.rel + name).c_str(), &raw) != 0 || !S_ISREG(raw.st_mode)) continue;
    }
    record(top.rel, name, *st);
  }
  side.sort();
  return side;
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

namespace {

// Bytes written one after another and read back once in the same order;
// each block is freed as soon as the reading has left it.
class OnceStream {
 public:
  char* append(size_t n) {
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < n) {
      const size_t size = std::max(kCompareNameBlock, n);
      blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
    Block& b = blocks_.back();
    char* at = b.data.get() + b.used;
    b.used += n;
    return at;
  }
  const char* front() const { return blocks_.front().data.get() + read_; }
  void pop(size_t n) {
    read_ += n;
    if (read_ == blocks_.front().used) {
      blocks_.pop_front();
      read_ = 0;
    }
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size, used;
  };
  std::deque<Block> blocks_;
  size_t read_ = 0;
};

// The size in 7-bit groups (most files need one or two bytes), then the
// time in 8 bytes.
void put_info(OnceStream& out, uint64_t size, int64_t modified) {
  char bytes[18];
  size_t n = 0;
  for (; size >= 0x80; size >>= 7) bytes[n++] = static_cast<char>((size & 0x7f) | 0x80);
  bytes[n++] = static_cast<char>(size);
  std::memcpy(bytes + n, &modified, 8);
  std::memcpy(out.append(n + 8), bytes, n + 8);
}

CompareFileInfo take_info(OnceStream& in) {
  const char* at = in.front();
  uint64_t size = 0;
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(at[n++]);
    size |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) break;
  }
  int64_t modified;
  std::memcpy(&modified, at + n, 8);
  in.pop(n + 8);
  return CompareFileInfo{size, modified};
}

void put_path(OnceStream& out, const char* path) {
  const size_t n = std::strlen(path) + 1;
  std::memcpy(out.append(n), path, n);
}

PathText take_path(OnceStream& in) {
  std::string path(in.front());
  in.pop(path.size() + 1);
  return PathText(std::move(path));
}

}  // namespace

std::vector<CompareItem> merge_compare_sides(CompareSide left, CompareSide right) {
  // The result is the scan's largest allocation, made once at its size.
  // Before it is made, both sides are reduced to what the items still need,
  // in their order: the right side to its sizes and times (and the paths
  // found only there), the left side to sizes, times and paths. While the
  // items are filled, what they have taken is freed.
  enum class Step : uint8_t { Left, Right, Both };
  std::vector<Step> steps;
  OnceStream left_rest, right_rest, right_paths;
  {
    const auto& l = left.files();
    const auto& r = right.files();
    size_t i = 0, j = 0, n = 0;
    for (; i < l.size() && j < r.size(); ++n) {
      if (compare_path_less(l[i].path, r[j].path)) ++i;
      else if (compare_path_less(r[j].path, l[i].path)) ++j;
      else ++i, ++j;
    }
    steps.reserve(n + (l.size() - i) + (r.size() - j));
    for (i = 0, j = 0; i < l.size() || j < r.size();) {
      if (j == r.size() || (i < l.size() && compare_path_less(l[i].path, r[j].path))) {
        steps.push_back(Step::Left), ++i;
      } else if (i == l.size() || compare_path_less(r[j].path, l[i].path)) {
        steps.push_back(Step::Right);
        put_path(right_paths, r[j++].path);
      } else {
        steps.push_back(Step::Both), ++i, ++j;
      }
    }
    for (const CompareSide::File& f : r) put_info(right_rest, f.size, f.modified);
    right = CompareSide{};
    for (const CompareSide::File& f : l) {
      put_info(left_rest, f.size, f.modified);
      put_path(left_rest, f.path);
    }
    left = CompareSide{};
  }
  // The right walk's thread kept its own free memory.
  ::malloc_trim(0);

  std::vector<CompareItem> items(steps.size());
  for (size_t n = 0; n < steps.size(); ++n) {
    CompareItem& item = items[n];
    if (steps[n] != Step::Right) {
      item.left = take_info(left_rest);
      item.path = take_path(left_rest);
    }
    if (steps[n] != Step::Left) item.right = take_info(right_rest);
    if (steps[n] == Step::Right) item.path = take_path(right_paths);
    item.status = compare_status(item.left, item.right);
  }
  return items;
}

void scan_two_trees(const fs::path& left, const fs::path& right, const quillops::Sender<CompareScanEvent>& events,
                    const std::atomic<bool>& cancel) {
  // The two walks run at once, sharing the count: the result is the same
  // as one after the other, and a disk seldom has only one tree's worth of
  // metadata to give at a time.
  CompareCount files;
  CompareSide right_side;
  std::thread right_walk([&] { right_side = walk_compare_tree(right, events, files, cancel); });
  CompareSide left_side = walk_compare_tree(left, events, files, cancel);
  right_walk.join();
  if (cancel.load()) {
    events.send(compare_event::Done{});
    return;
  }
  events.send(compare_event::Done{merge_compare_sides(std::move(left_side), std::move(right_side))});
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
