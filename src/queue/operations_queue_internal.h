// Shared by the queue's own source files only.
#pragma once

#include "queue/operations_queue.h"

namespace quillmoor::detail {

void queue_log(const OperationsQueue& queue, QueueLogLevel level, std::string text);
// Moves an undo job's end into `out` (nothing for an ordinary job).
void note_undo_end(QueuedOperation& op, UndoJobEnd::Outcome outcome, std::vector<UndoJobEnd>& out);

}  // namespace quillmoor::detail
