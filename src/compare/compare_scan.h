// Listing two folder trees and pairing their files by relative path.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillops/channel.h"
#include "text/path_text.h"

namespace quillmoor {

namespace fs = std::filesystem;

// A last-write time that may be unknown, in 8 bytes rather than the 16 of
// std::optional: a compare holds two per file, by the hundred thousand.
class OptionalFileTime {
 public:
  OptionalFileTime() = default;
  OptionalFileTime(std::nullopt_t) {}
  OptionalFileTime(int64_t t) : value_(t) {}
  OptionalFileTime(std::optional<int64_t> t) : value_(t ? *t : kUnknown) {}

  bool has_value() const { return value_ != kUnknown; }
  explicit operator bool() const { return has_value(); }
  int64_t operator*() const { return value_; }
  bool operator==(const OptionalFileTime&) const = default;

 private:
  // No file time is this far before 1601.
  static constexpr int64_t kUnknown = INT64_MIN;
  int64_t value_ = kUnknown;
};

struct CompareFileInfo {
  uint64_t size = 0;
  OptionalFileTime modified;  // 100 ns units since 1601
  bool operator==(const CompareFileInfo&) const = default;
};

enum class CompareStatus : uint8_t { LeftOnly = 0, RightOnly = 1, Identical = 2, Different = 3 };

struct CompareItem {
  PathText path;  // relative; empty when the compared path is itself a file
  std::optional<CompareFileInfo> left;
  std::optional<CompareFileInfo> right;
  CompareStatus status = CompareStatus::Identical;
};

namespace compare_event {
struct Progress { uint64_t files = 0; };
struct Done { std::vector<CompareItem> items; };  // empty when cancelled
}  // namespace compare_event

using CompareScanEvent = std::variant<compare_event::Progress, compare_event::Done>;

struct CompareScanHandle {
  quillops::Receiver<CompareScanEvent> events;
  std::shared_ptr<std::atomic<bool>> cancel;
};

inline constexpr uint64_t kCompareProgressEvery = 100;
// Times closer than this (3 s in 100 ns units) count as equal.
inline constexpr int64_t kCompareTimeTolerance = 30'000'000;

// One side's files as its walk finds them: each relative path written once,
// NUL-terminated, into blocks that never move as the walk goes on, and
// beside a pointer to it the file's size and time (no string per file).
class CompareSide {
 public:
  struct File {
    const char* path;
    uint64_t size;
    int64_t modified;
  };

  void add(std::string_view folder, std::string_view name, uint64_t size, int64_t modified);
  void sort();  // in path order
  const std::vector<File>& files() const { return files_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0, block_size_ = 0;
  std::vector<File> files_;
};

// Files recorded so far by the walks of one scan.
struct CompareCount {
  std::mutex mutex;
  uint64_t files = 0;
};

// Component by component, each by its bytes (code points for UTF-8).
bool compare_path_less(std::string_view a, std::string_view b);
bool compare_path_less(const char* a, const char* b);  // NUL-terminated

int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds);

// Files below `folder` (links and folders left out, links never followed),
// sorted in path order. Adds to `files` (which another walk may share) and
// sends Progress at each multiple of 100; stops early when the flag is set.
CompareSide walk_compare_tree(const fs::path& folder, const quillops::Sender<CompareScanEvent>& events,
                              CompareCount& files, const std::atomic<bool>& cancel);

CompareStatus compare_status(const std::optional<CompareFileInfo>& left,
                             const std::optional<CompareFileInfo>& right);

// Both sides merged in path order; what the items have taken of each side
// is freed as they are filled.
std::vector<CompareItem> merge_compare_sides(CompareSide left, CompareSide right);

void scan_two_trees(const fs::path& left, const fs::path& right, const quillops::Sender<CompareScanEvent>& events,
                    const std::atomic<bool>& cancel);

CompareScanHandle start_compare_scan(fs::path left, fs::path right);

}  // namespace quillmoor
