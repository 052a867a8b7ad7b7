// Carrying out a batch rename: two passes through temporary names in each
// entry's own folder, so swaps and rotations (a->b, b->a) work, and nothing
// is ever replaced. The batch is all or nothing: on the first failure every
// rename already made is undone, newest first.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "actions/batch_rename.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct BatchRenameError {
  fs::path path;  // the entry's path before the batch
  std::string text;
  bool operator==(const BatchRenameError&) const = default;
};

struct BatchRenameResult {
  // (old path, path the entry has now) for every entry that is no longer at
  // its old path, in pair order: the journal entry that undoes the batch.
  // Empty after a complete roll-back.
  std::vector<std::pair<fs::path, fs::path>> done;
  // Refused names (nothing touched), or the failure that stopped the batch
  // followed by any rename that could not be undone.
  std::vector<BatchRenameError> errors;
  // A failure stopped the batch and every entry is back at its old path.
  bool rolled_back = false;
};

// Renames `from` to `to` unless `to` exists; 0 or the errno of the failure.
using RenameNoReplace = std::function<int(const fs::path& from, const fs::path& to)>;


// Stages every entry of `pairs` (source path, new name) under
// ".quillmoor_tmp_<index>" in its folder (another free variant when that name
// is taken), then gives each its new name. Pairs whose name does not change
// are skipped. Every new name is checked first: one that cannot be a file name
// here, or that two entries of one folder would get, refuses the whole batch
// before anything is renamed.
BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs);
BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs,
                                     const RenameNoReplace& rename);

// "Batch rename: errors occurred" / "Renommage par lot : des erreurs sont survenues".
std::string_view batch_rename_error_title();
// One line per error (path, " : ", text) joined with "\n", then a line saying
// the batch was undone when it was.
std::string batch_rename_error_detail(const BatchRenameResult& result);

}  // namespace quillmoor
