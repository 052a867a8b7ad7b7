// Small helpers for tests that build folders on disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "entries/file_entry.h"
#include "temp_dir.h"

namespace qmtest {

// Fills the file with `size` bytes of 'x'; 0 gives an empty file, and a file already there is
// replaced.
inline void make_file(const fs::path& p, size_t size = 0) { write_file(p, std::string(size, 'x')); }

// Keeps the listing's order, so a comparison also checks sorting.
inline std::vector<std::string> names_of(const std::vector<quillmoor::FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Points into `entries`, so it lasts only while that vector is unchanged; null when no name
// matches.
inline const quillmoor::FileEntry* find_entry(const std::vector<quillmoor::FileEntry>& entries,
                                              const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace qmtest
