// Copying and moving one file or symbolic link without ever exposing a
// half-written file under the target's name or destroying the old target
// before the new content is complete.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace quillops {

namespace fs = std::filesystem;

// Why a copy or move of one file failed, and which side refused: a read-only
// or full destination is named by the target, an unreadable file by its
// source.
struct CopyFailure {
  CopyFailure(std::string text = {}, bool target = false) : message(std::move(text)), at_target(target) {}
  std::string message;
  bool at_target = false;
  const fs::path& path(const fs::path& source, const fs::path& target) const { return at_target ? target : source; }
};

using CopyResult = std::expected<void, CopyFailure>;

struct CopyRequest {
  bool replace = false;   // an existing target may be replaced (the user agreed)
  bool for_move = false;  // the caller deletes the source next: flush, and refuse a source that changed
  // Tests: runs once the new content is complete (and flushed), before the
  // last checks and the rename that gives it the target's name.
  std::function<void()> before_commit;
  // Tests: use the hidden named sibling that file systems without unnamed
  // temporary files (O_TMPFILE) get.
  bool named_temporary = false;
  // Called after each step of a file's content that did not reach its end,
  // with the bytes copied so far; false stops the copy, which then fails with
  // the "cancelled" error and leaves the target as it was. Steps are sized
  // to take a few tens of milliseconds at the rate measured so far.
  std::function<bool(uint64_t)> after_step = nullptr;
  // Tests: a fixed step size in bytes instead of the measured one.
  uint64_t step_bytes = 0;
};

// Copies a regular file (content, mode, owner where allowed, times) or a
// symbolic link (as a link) to target. The content goes into a temporary
// sibling first; an overwrite flushes it before the rename over the target.
// Pipes, sockets and devices are refused without being opened; a source and
// target that are one file (device and inode) are refused.
CopyResult copy_entry(const fs::path& source, const fs::path& target,
                                            const CopyRequest& request = {});

// Renames source to target; when the rename fails (another file system),
// copies it with for_move set and deletes the source only after the copy
// took the target's name. Errors are the copy's, or the deletion's.
CopyResult move_entry(const fs::path& source, const fs::path& target,
                                            const CopyRequest& request = {});

// Keeps the last destination folder open between calls, so a run of files
// into one folder opens it once. For one thread at a time.
class CopySession {
 public:
  CopySession() = default;
  CopySession(const CopySession&) = delete;
  CopySession& operator=(const CopySession&) = delete;
  ~CopySession();

  CopyResult copy(const fs::path& source, const fs::path& target, const CopyRequest& request = {});
  CopyResult move(const fs::path& source, const fs::path& target, const CopyRequest& request = {});

  // Internal to the copy: the open folder at path, and what a file created
  // in it gets without asking (owner, mode after umask).
  struct Creation {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t umask = 0777;
    bool plain_folder = false;  // no set-group-id bit, no default ACL
  };
  std::expected<int, std::string> folder(const fs::path& path);
  const Creation& creation() const { return made_; }

  // The open folder of a path's last component, and that component.
  std::expected<int, std::string> folder_of(const fs::path& path, const char** name);

  // lstat and open of a source through its folder, held open while the
  // files of one folder follow each other: a deep path is resolved once per
  // folder, not once per call. -1 and errno on failure, as the calls.
  int stat_source(const fs::path& path, struct stat& st);
  int open_source(const fs::path& path, int flags);
  // lstat of a target through the open destination folder.
  int stat_target(const fs::path& path, struct stat& st);

 private:
  std::expected<int, std::string> open_folder(std::string_view dir);
  void close_folder();
  int source_folder(std::string_view dir);
  std::string folder_;
  int folder_fd_ = -1;
  std::string source_folder_;
  int source_fd_ = -1;
  bool identity_known_ = false;
  Creation made_;
};

// True when both paths name one file (device and inode, links not followed).
bool same_file(const fs::path& a, const fs::path& b);

}  // namespace quillops
