// One row of a tab's listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "entries/entry_time.h"
#include "text/path_text.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct FileEntry {
  std::string name;  // UTF-8, invalid sequences replaced; ".." for the parent row
  PathText path;     // exact bytes, so operations reach the right file; held as text,
                     // a listing keeps one per entry
  std::string extension;  // lower case, no dot; empty for folders and ".."
  uint64_t size = 0;      // 0 for local folders and ".."
  std::optional<FileTime> modified;  // always set for local entries
  bool is_dir = false;
  bool is_link = false;
  bool is_hidden = false;
  bool is_parent = false;
};

// The synthetic ".." row leading to `parent`.
FileEntry parent_row(fs::path parent);

// Extension of a file name: the text after the last '.', lower-cased, unless
// that dot is the first character; empty without a dot or for a trailing dot.
std::string name_extension(std::string_view name);

}  // namespace quillmoor
