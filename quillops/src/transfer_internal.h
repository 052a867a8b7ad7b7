#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillops/transfer.h"

namespace quillops {

// The path without trailing separators and "." components, so that "/a/b/"
// names b itself and never what a link b points to.
std::filesystem::path without_trailing_dots(const std::filesystem::path& path);

// The plan as the worker keeps it. Every part of a path costs an allocation,
// so a tree of many small files keeps, for each file below a folder, only
// its folder and its name; its paths are built when its turn comes.
class CompactPlan {
 public:
  size_t size() const { return entries_.size(); }
  uint64_t size_of(size_t i) const { return entries_[i].size; }
  bool is_folder(size_t i) const { return entries_[i].is_folder; }
  TransferJob job(size_t i) const;

  // A top-level item or a folder: its whole paths.
  void add(std::filesystem::path source, std::filesystem::path target, uint64_t size, bool is_folder);
  // An item of the folder planned at index `folder`.
  void add_in(size_t folder, std::string name, uint64_t size, bool is_folder);
  size_t last() const { return entries_.size() - 1; }

 private:
  struct Entry {
    std::filesystem::path source, target;  // empty for an item known by folder and name
    size_t folder = 0;
    std::string name;
    uint64_t size = 0;
    bool is_folder = false;
  };
  std::vector<Entry> entries_;
};

CompactPlan plan_transfer_compact(const std::vector<std::filesystem::path>& sources,
                                  const std::filesystem::path& destination);

}  // namespace quillops
