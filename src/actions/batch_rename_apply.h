// Carrying out a batch rename: two passes through temporary names in each
// entry's own folder, so swaps and rotations (a->b, b->a) work, and nothing
// is ever replaced. A failed entry keeps or gets back its old name; the
// others are renamed all the same.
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
  // (old path, new path) of every entry renamed, in pair order: the journal
  // entry that undoes the batch. An entry that could neither take its new
  // name nor get its old one back is here under its hidden temporary name.
  std::vector<std::pair<fs::path, fs::path>> done;
  // Refused names and failures of the first pass, in pair order, then those
  // of the second pass.
  std::vector<BatchRenameError> errors;
};

// Renames `from` to `to` unless `to` exists; 0 or the errno of the failure.
using RenameNoReplace = std::function<int(const fs::path& from, const fs::path& to)>;


// Stages every entry of `pairs` (source path, new name) under
// ".quillmoor_tmp_<index>" in its folder (another free variant when that name
// is taken), then gives each its new name. Pairs whose name does not change
// are skipped; a name that cannot be a file name here refuses that entry.
BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs);
BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs,
                                     const RenameNoReplace& rename);

// "Batch rename: errors occurred" / "Renommage par lot : des erreurs sont survenues".
std::string_view batch_rename_error_title();
// One line per error (path, " : ", text) joined with "\n".
std::string batch_rename_error_detail(const BatchRenameResult& result);

}  // namespace quillmoor
