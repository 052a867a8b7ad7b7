/*
 * Carries out undo jobs by renaming files on detached threads, while the test's thread drains the
 * queue in a loop. A worker owns its job data and shares only the channels with its caller, so the
 * start functions return at once. It sends Started, then one Progress or ItemError per item, and
 * ends with Finished and both counts, or with Cancelled instead. A failed item does not stop the
 * ones after it.
 */
#include "undo_fake_workers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "queue/operations_frame.h"
#include "quillops/rename_noreplace.h"
#include "wait.h"

namespace qmtest {

namespace fs = std::filesystem;
namespace progress = quillops::progress;

namespace {
// Moves the emptied folder tree of `target` back under `source`.
void move_back_skeleton(const fs::path& target, const fs::path& source) {
  // Errors land in ec instead of throwing: a missing target yields no subfolders, then fails the
  // emptiness test, and nothing happens.
  std::error_code ec;
  std::vector<fs::path> subfolders;
  // Links to folders are not followed, so the walk stays inside target. A link still counts as
  // content and keeps its folder in place.
  for (const auto& entry : fs::directory_iterator(target, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) subfolders.push_back(entry.path());
  std::sort(subfolders.begin(), subfolders.end());
  // Children go first, so a folder holding only empty folders is itself empty when its turn comes.
  for (const auto& sub : subfolders) move_back_skeleton(sub, source / sub.filename());
  if (fs::is_empty(target, ec) && !ec) {
    fs::create_directories(source, ec);
    fs::remove(target, ec);
  }
}
}  // namespace

quillops::OperationHandle start_fake_move_back(quillmoor::MoveBackJob job) {
  auto [handle, ends] = quillops::make_operation_channels("move back");
  std::thread([job = std::move(job), ends = std::move(ends)]() mutable {
    const uint64_t total = job.items.size();
    ends.progress.send(progress::Started{total, 0});
    uint64_t done = 0, errors = 0;
    for (const auto& item : job.items) {
      if (quillops::cancel_requested(ends.control)) {
        ends.progress.send(progress::Cancelled{});
        return;
      }
      std::error_code ec;
      // The forward move may have removed the parent folder, and a rename needs it. A failure here
      // shows up as the rename failing.
      fs::create_directories(item.source.parent_path(), ec);
      if (auto failed = quillops::rename_no_replace(item.target, item.source)) {
        ++errors;
        ends.progress.send(progress::ItemError{item.target, failed.message()});
      } else {
        ++done;
        ends.progress.send(progress::Progress{item.target, done, total, 0, 0});
      }
    }
    // Folders come after all files, since only emptied ones are moved.
    for (const auto& folder : job.folders) move_back_skeleton(folder.target, folder.source);
    ends.progress.send(progress::Finished{done, errors});
  }).detach();
  return std::move(handle);
}

quillops::OperationHandle start_fake_restore(std::vector<quillops::RecycleBinEntry> entries) {
  auto [handle, ends] = quillops::make_operation_channels("restore");
  std::thread([entries = std::move(entries), ends = std::move(ends)]() mutable {
    const uint64_t total = entries.size();
    ends.progress.send(progress::Started{total, 0});
    uint64_t done = 0, errors = 0;
    for (const auto& entry : entries) {
      if (quillops::cancel_requested(ends.control)) {
        ends.progress.send(progress::Cancelled{});
        return;
      }
      // Unlike the move back, this creates no parent, so the original folder must still exist.
      if (auto failed = quillops::rename_no_replace(entry.id, entry.path)) {
        ++errors;
        ends.progress.send(progress::ItemError{entry.path, failed.message()});
      } else {
        ++done;
        ends.progress.send(progress::Progress{entry.path, done, total, 0, 0});
      }
    }
    ends.progress.send(progress::Finished{done, errors});
  }).detach();
  return std::move(handle);
}

std::vector<std::string> run_frames(quillmoor::OperationsQueue& queue, quillmoor::Journal& journal,
                                    const std::function<bool()>& done) {
  std::vector<std::string> statuses;
  const auto deadline = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
  // Reaching the deadline returns normally, so callers must check the outcome themselves. done is
  // tested after a drain, never before the first.
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& s : quillmoor::drain_operations(queue, journal).statuses) statuses.push_back(std::move(s));
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return statuses;
}

}  // namespace qmtest
