/*
 * Converts undo jobs into quillops requests and bundles the three callbacks that the undo code
 * reaches through UndoContext.
 */
#include "queue/undo_context.h"

#include "quillops/delete.h"
#include "quillops/move_back.h"

namespace quillmoor {

quillops::OperationHandle start_move_back_job(MoveBackJob job) {
  quillops::MoveBackRequest request;
  request.items.reserve(job.items.size());
  // The pair is built target first: an item moved from /a/x to /b/x is queued as (/b/x, /a/x).
  for (auto& item : job.items) request.items.emplace_back(std::move(item.target), std::move(item.source));
  for (auto& folder : job.folders) request.folders.emplace_back(std::move(folder.target), std::move(folder.source));
  return quillops::start_move_back_operation(std::move(request));
}

UndoContext make_undo_context() {
  UndoContext context;
  context.start_move_back = start_move_back_job;
  context.start_restore = [](std::vector<quillops::RecycleBinEntry> entries) {
    return quillops::start_restore_operation(std::move(entries));
  };
  context.volume_of = [](const fs::path& path) { return quillops::path_volume_prefix(path); };
  return context;
}

}  // namespace quillmoor
