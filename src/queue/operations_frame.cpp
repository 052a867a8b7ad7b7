#include "queue/operations_frame.h"

#include <utility>

#include "queue/undo.h"

namespace quillmoor {

OperationsFrame drain_operations(OperationsQueue& queue, Journal& journal) {
  OperationsFrame frame{drain_operation_messages(queue), {}};
  record_finished_jobs(journal, std::move(frame.drained.finished_jobs));
  frame.drained.finished_jobs.clear();
  if (frame.drained.operation_ended) schedule_operations(queue);
  // An undo job whose start failed just now is settled in this frame too.
  for (auto& end : queue.undo_ends) frame.drained.undo_ends.push_back(std::move(end));
  queue.undo_ends.clear();
  frame.statuses = settle_undo_jobs(journal, std::move(frame.drained.undo_ends));
  frame.drained.undo_ends.clear();
  frame.drained.next_expiry = expire_finished_operations(queue, queue.now());
  return frame;
}

}  // namespace quillmoor
