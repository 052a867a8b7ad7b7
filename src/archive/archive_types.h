// An archive browsed as a read-only folder: its entry list, read once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "entries/entry_time.h"

namespace quillmoor {

struct ArchiveEntry {
  // In an ArchiveLocation: the normalised inner path ("a/b/c.txt"). In a
  // folder level: the row's own name.
  std::string name;
  uint64_t size = 0;
  std::optional<FileTime> modified;
  bool is_dir = false;
};

struct ArchiveLocation {
  std::filesystem::path archive_path;
  std::filesystem::path virtual_root;  // \ARCHIVE\<request number>
  std::vector<ArchiveEntry> entries;   // the archive's own order
};

}  // namespace quillmoor
