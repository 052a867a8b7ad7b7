// Shared pieces of the trash and delete tests: running an operation to its
// end with scripted answers, a second file system, privileges that make
// permissions bite for root, and running a real program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "quillops/operation.h"

namespace trashtest {

namespace fs = std::filesystem;

// Drains `handle` until its final message (or a 10 s stall, a failure).
// The k-th TrashFailed question is answered by sending replies[k] in order;
// a question without a scripted reply is a test failure and gets Cancel.
std::vector<quillops::OpProgress> run_operation(quillops::OperationHandle handle,
                                                std::vector<std::vector<quillops::OpControl>> replies = {});

// One line per message, paths shown relative to `root` and messages with
// the parent of `root` cut out: "Started 2", "Progress a 1/2",
// "TrashFailed a: text", "ItemError a: text", "Trashed a", "Finished 1 0",
// "Cancelled".
std::vector<std::string> summarize(const std::vector<quillops::OpProgress>& msgs, const fs::path& root);

quillops::OpControl answer(quillops::TrashFailedAnswer a);

// The permission bits of `p` itself (links not followed), 0 when it is missing.
mode_t mode_of(const fs::path& p);

// A tmpfs mounted on `dir` (created) for the life of the object; needs root.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& dir);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

// dir bind-mounted onto target (created) for the life of the object.
class BindMount {
 public:
  BindMount(const fs::path& source, const fs::path& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path target_;
  bool mounted_ = false;
};

// Root ignores file modes; this takes the override away from the calling
// thread (and threads it starts) so a read-only folder is read-only.
class PermissionsApply {
 public:
  PermissionsApply();
  ~PermissionsApply();
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;
  bool ok() const { return ok_; }

 private:
  bool changed_ = false;
  bool ok_ = true;
  unsigned saved_[2] = {0, 0};
};

struct CommandResult {
  int exit_code = -1;
  std::string out;
};
// Runs argv (no shell) with the current environment; stdout captured.
CommandResult run_command(const std::vector<std::string>& argv);

// The trash entry whose original place is `original`, if listed.
std::vector<quillops::RecycleBinEntry> trash_entries_for(const fs::path& original);

}  // namespace trashtest
