// Putting moved files back where they came from (the undo of a move), as a
// background operation speaking the operation protocol. Nothing that exists
// at a destination is ever replaced.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "quillops/operation.h"

namespace quillops {

namespace fs = std::filesystem;

struct MoveBackRequest {
  // (from, to): each file or link at `from` goes back to `to`, in this order.
  std::vector<std::pair<fs::path, fs::path>> items;
  // (from, to): tops of the folder trees the move created; once the items are back,
  // every folder of `from`'s tree left empty is recreated under `to` and
  // removed from `from`, deepest first. A folder still holding anything stays.
  std::vector<std::pair<fs::path, fs::path>> folders;
};

// Title "Undoing a move" / "Annulation du deplacement"; runs move_back_worker.
// Per item: the missing parents of `to` are created, then `from` is renamed
// to `to` with RENAME_NOREPLACE, or across file systems copied to a hidden
// sibling of `to`, flushed, renamed into place without replacing and only
// then deleted at `from`. `Progress` (label = `from`) after each item put
// back, `ItemError` (path = `from`) for each failure, then `Finished`, or
// `Cancelled` when cancelled between items.
OperationHandle start_move_back_operation(MoveBackRequest request);
void move_back_worker(WorkerEnds ends, MoveBackRequest request);

}  // namespace quillops
