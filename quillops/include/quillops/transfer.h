// The copy and move worker: plans the whole tree, then copies or moves file
// by file, asking through Conflict when a destination exists, and verifies
// copies by SHA-256 when asked. A large file is copied in steps, each
// followed by a WithinFile message and the check for cancel and pause, so
// neither waits for the file's end; a cancelled file leaves its target as it
// was (and, for a move, its source in place).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillops/operation.h"

namespace quillops {

namespace fs = std::filesystem;

struct TransferJob {
  fs::path source;
  fs::path target;
  uint64_t size = 0;       // planned size; 0 for folders
  bool is_folder = false;  // true: create target; false: copy or move the file
};

// Every job of the run, before anything is written: each folder before its
// contents, links not followed, unreadable entries left out.
std::vector<TransferJob> plan_transfer(const std::vector<fs::path>& sources, const fs::path& destination);

// After a move: removes the folders of the tree that are left empty, keeps
// every folder that still holds something.
std::expected<void, std::string> remove_emptied_tree(const fs::path& path);

// A valid answer to Rename: a plain file name, never a path.
bool valid_new_name(const std::string& name);

// Test hooks; they run on the worker thread.
struct TransferHooks {
  // After the last job, before the verification pass.
  std::function<void()> before_verify;
  // Between two jobs, just before the check for cancel and pause.
  std::function<void()> between_jobs;
  // After each step inside a large file (bytes of that file copied so far),
  // just before its WithinFile message and the check for cancel and pause.
  std::function<void(uint64_t)> copy_step;
  // A fixed step size for the copy of one file, instead of the measured one.
  uint64_t step_bytes = 0;
};

OperationHandle start_transfer_operation(bool is_move, std::vector<fs::path> sources, fs::path destination,
                                         bool verify, TransferHooks hooks = {});

}  // namespace quillops
