// The order of entries in every listing (local, archive, remote), and two
// related orders other components use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_enums.h"
#include "entries/file_entry.h"
#include "text/natural_order.h"

namespace quillmoor {

// Maps a folder path to its size when known.
using FolderSizeLookup = std::function<std::optional<uint64_t>(const fs::path&)>;

// Appends a byte string whose byte-wise order is the natural order above:
// memcmp of two keys has the sign of natural_compare_ignore_case.
void append_natural_sort_key(std::string& out, std::string_view text);

// True when `a` sorts before `b`. An empty lookup knows no folder size.
bool entry_sort_less(bool folders_first, SortColumn column, const FolderSizeLookup& folder_sizes,
                     SortOrder order, const FileEntry& a, const FileEntry& b);

// Stable sort with entry_sort_less, folders first. Folder sizes are asked
// once per folder per call; an already sorted list is left untouched.
void sort_entries(std::span<FileEntry> entries, SortColumn column, SortOrder order,
                  const FolderSizeLookup& folder_sizes = {});

// Items of a local folder walk: by file name, raw bytes, shorter prefix first.
bool walk_item_name_less(const fs::path& a, const fs::path& b);

// Paths relative to `root` (whole path when not under it), lower-cased, in
// natural order.
bool relative_path_natural_less(const fs::path& root, const fs::path& a, const fs::path& b);

}  // namespace quillmoor
