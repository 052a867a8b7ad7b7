/*
 * Undoes a move on a worker thread: files go back one by one, then the folders left empty follow.
 * Folder modes and times are read before the first file leaves and applied last, because filling
 * or emptying a folder changes its times. Progress and per-item errors go out through the worker's
 * channel, and a cancel request is looked at before each file and once more before the folders are
 * cleared.
 */
#include "quillops/move_back.h"

#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "quillops/file_copy.h"
#include "posix_util.h"

namespace quillops {

namespace {

bool is_real_folder(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat keeps a link from counting as its target: a link, a folder or a missing file adds 0 bytes
// to the totals.
uint64_t file_size_of(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Deepest first, so a folder emptied by its subfolders' return goes too.
void move_back_skeleton(const fs::path& from, const fs::path& to, WorkerEnds& ends, uint64_t& errors) {
  if (!is_real_folder(from)) return;
  std::error_code ec;
  std::vector<fs::path> subfolders;
  for (const auto& entry : fs::directory_iterator(from, ec))
    if (is_real_folder(entry.path())) subfolders.push_back(entry.path());
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& sub : subfolders) move_back_skeleton(sub, to / sub.filename(), ends, errors);
  // A file that did not go back is still here, so its folder and the parents above it stay. A
  // folder that cannot be read is kept too.
  if (!fs::is_empty(from, ec) || ec) return;
  fs::create_directories(to, ec);
  // create_directories can accept a link to a folder, so lstat checks for a real one before the
  // original is removed.
  if (ec || !is_real_folder(to)) {
    ++errors;
    ends.progress.send(progress::ItemError{to, ec ? ec.message() : system_error_text(ENOTDIR)});  // its place refused
    return;
  }
  // rmdir only: a file that arrived meanwhile keeps the folder.
  if (fs::remove(from, ec); ec) {
    ++errors;
    ends.progress.send(progress::ItemError{from, ec.message()});
  }
}

struct FolderToMake {
  fs::path to;
  struct stat from {};
};

// The folders of each moved tree that have no counterpart at `to` yet, with
// the mode and times they carry now (kept through the move), read before
// anything leaves them; parents before their subfolders.
void note_folders_to_make(const fs::path& from, const fs::path& to, std::vector<FolderToMake>& out) {
  FolderToMake folder{to};
  if (::lstat(from.c_str(), &folder.from) != 0 || !S_ISDIR(folder.from.st_mode)) return;
  struct stat there;
  // A folder already standing at its old place keeps its own mode and times.
  if (::lstat(to.c_str(), &there) != 0) out.push_back(folder);
  std::error_code ec;
  std::vector<fs::path> subfolders;
  for (const auto& entry : fs::directory_iterator(from, ec))
    if (is_real_folder(entry.path())) subfolders.push_back(entry.path());
  // The loop above has closed its listing by now, so a deep tree does not hold one open per level.
  for (const auto& sub : subfolders) note_folders_to_make(sub, to / sub.filename(), out);
}

// Deepest first, once their contents are back: the folders the undo made
// take the mode and times their moved counterparts had, as files do.
void finish_made_folders(const std::vector<FolderToMake>& folders) {
  // Parents were noted first, so walking backwards reaches subfolders first: a parent given back a
  // mode without search permission would block the way to them.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // Absent when a cancel or an error came before this folder was made.
    if (!is_real_folder(it->to)) continue;
    if (::chmod(it->to.c_str(), it->from.st_mode & 07777) != 0) note_ignored_failure("chmod", it->to, errno);
    const struct timespec times[2] = {it->from.st_atim, it->from.st_mtim};
    if (::utimensat(AT_FDCWD, it->to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      note_ignored_failure("utimensat", it->to, errno);
  }
}

}  // namespace

void move_back_worker(WorkerEnds ends, MoveBackRequest request) {
  const uint64_t files_total = request.items.size();
  uint64_t bytes_total = 0;
  for (const auto& [from, to] : request.items) bytes_total += file_size_of(from);
  ends.progress.send(progress::Started{files_total, bytes_total});

  std::vector<FolderToMake> folders_to_make;
  for (const auto& [from, to] : request.folders) note_folders_to_make(from, to, folders_to_make);

  CopySession session;
  uint64_t done = 0, errors = 0, bytes_done = 0;
  for (const auto& [from, to] : request.items) {
    if (cancel_requested(ends.control)) {
      finish_made_folders(folders_to_make);
      ends.progress.send(progress::Cancelled{});
      return;
    }
    // Read before the move, since afterwards nothing is left at `from` to measure.
    const uint64_t size = file_size_of(from);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    CopyResult moved;
    // A parent that cannot be made is reported like a failed move, and the loop goes on with the
    // next item.
    if (ec) moved = std::unexpected(CopyFailure(ec.message(), true));
    else moved = session.move(from, to, CopyRequest{});  // never replaces
    if (!moved) {
      ++errors;
      ends.progress.send(progress::ItemError{moved.error().path(from, to), std::move(moved.error().message)});
      continue;
    }
    ++done;
    bytes_done += size;
    ends.progress.send(progress::Progress{from, done, files_total, bytes_done, bytes_total});
  }
  if (cancel_requested(ends.control)) {
    finish_made_folders(folders_to_make);
    ends.progress.send(progress::Cancelled{});
    return;
  }
  // Runs to its end without looking for a cancel. Refused folders add to errors: with 5 files of
  // which one failed, and one refused folder, Finished carries 4 and 2.
  for (const auto& [from, to] : request.folders) move_back_skeleton(from, to, ends, errors);
  // Must follow the step above, which can still create folders and so change the times of their
  // parents.
  finish_made_folders(folders_to_make);
  ends.progress.send(progress::Finished{done, errors});
}

OperationHandle start_move_back_operation(MoveBackRequest request) {
  auto [handle, ends] =
      make_operation_channels(ltext("Undoing a move", "Annulation du deplacement"));
  start_worker_thread(std::move(ends), [request = std::move(request)](WorkerEnds e) mutable {
    move_back_worker(std::move(e), std::move(request));
  });
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(handle);
}

}  // namespace quillops
