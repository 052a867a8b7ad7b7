// Batch rename: the dialog's state and the preview computed from it.
//
// Names are handled as the bytes the file system gives: UTF-8 where it is
// valid, and any other byte passed through untouched, so no option ever alters
// a part of a name it was not asked to alter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_enums.h"  // PaneSide

namespace quillmoor {

namespace fs = std::filesystem;

enum class CaseMode : uint8_t { Unchanged = 0, Upper = 1, Lower = 2, Title = 3 };

struct BatchRenameRow {
  fs::path path;         // the entry's full path
  std::string new_name;  // complete new file name, extension included
  bool conflict = false;
  bool operator==(const BatchRenameRow&) const = default;
};

struct BatchRenameState {
  std::vector<fs::path> paths;  // their order fixes the numbering
  std::string find;
  std::string replace;
  std::string prefix;
  std::string suffix;  // before the extension
  std::vector<BatchRenameRow> preview;  // written only by compute_batch_rename
  int64_t start = 1;
  int64_t step = 1;
  int64_t digits = 2;  // minimum width of the number, sign counted
  PaneSide side = PaneSide::Left;
  bool use_regex = false;
  bool case_sensitive = false;
  bool numbering = false;
  bool number_after = true;
  CaseMode case_mode = CaseMode::Unchanged;  // "case" is a keyword
};

// (source path, new file name): what the dialog hands to the host.
using BatchRenamePair = std::pair<fs::path, std::string>;

// Replaces state.preview with one row per path. Never renames, never fails.
// A row is a conflict when its new name is carried by several rows, cannot be
// a file name here (empty, ".", "..", '/', NUL, longer than 255 bytes), its
// path has no last component, or it changes and the new name is taken by
// another entry of its folder (one this batch renames away included).
void compute_batch_rename(BatchRenameState& state);

// The entry a path names, without trailing separators ("a/b/" is "a/b").
fs::path batch_rename_entry_path(const fs::path& path);

// The current name of a path: its last component ("" when it has none).
std::string batch_rename_current_name(const fs::path& path);

// What Apply hands over: the preview rows whose new name differs from the
// current name, in preview order (possibly none).
std::vector<BatchRenamePair> batch_rename_changed_pairs(const BatchRenameState& state);

bool batch_rename_has_conflict(const BatchRenameState& state);

// True when `name` can name an entry of a folder on this system.
bool is_valid_entry_name(std::string_view name);

// Invalid UTF-8 shown as U+FFFD, for drawing only (never for renaming).
std::string batch_rename_display_text(std::string_view name);

// "3 item(s)" / "3 element(s)".
std::string batch_rename_count_text(size_t rows);
// The warning shown beside the buttons while a row conflicts.
std::string_view batch_rename_conflict_warning();

}  // namespace quillmoor
