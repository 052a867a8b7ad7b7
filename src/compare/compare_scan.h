// Listing two folder trees and pairing their files by relative path.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillops/channel.h"
#include "text/path_text.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct CompareFileInfo {
  uint64_t size = 0;
  std::optional<int64_t> modified;  // 100 ns units since 1601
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

// Relative path and what is known of the file, in path order once sorted.
using CompareMap = std::vector<std::pair<std::string, CompareFileInfo>>;

// Files recorded so far by the walks of one scan.
struct CompareCount {
  std::mutex mutex;
  uint64_t files = 0;
};

// Component by component, each by its bytes (code points for UTF-8).
bool compare_path_less(std::string_view a, std::string_view b);

int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds);

// Files below `folder` (links and folders left out, links never followed),
// sorted in path order. Adds to `files` (which another walk may share) and
// sends Progress at each multiple of 100; stops early when the flag is set.
CompareMap walk_compare_tree(const fs::path& folder, const quillops::Sender<CompareScanEvent>& events,
                             CompareCount& files, const std::atomic<bool>& cancel);

CompareStatus compare_status(const std::optional<CompareFileInfo>& left,
                             const std::optional<CompareFileInfo>& right);

// Both sides merged in path order (their paths moved into the items).
std::vector<CompareItem> merge_compare_maps(CompareMap left, CompareMap right);

void scan_two_trees(const fs::path& left, const fs::path& right, const quillops::Sender<CompareScanEvent>& events,
                    const std::atomic<bool>& cancel);

CompareScanHandle start_compare_scan(fs::path left, fs::path right);

}  // namespace quillmoor
