// The undo context of the running program: the library's real move-back and
// restore workers, and mount points as volume keys.
#pragma once

#include "queue/undo.h"

namespace quillmoor {

// Starts quillops' move-back worker for `job` (each item's target goes back
// to its source, then the emptied folder trees).
quillops::OperationHandle start_move_back_job(MoveBackJob job);

// start_move_back = start_move_back_job, start_restore =
// quillops::start_restore_operation, volume_of = quillops::path_volume_prefix.
UndoContext make_undo_context();

}  // namespace quillmoor
