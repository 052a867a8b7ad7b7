/*
 * Applies to the queue what a view recorded while it was drawn, and derives a row's state and the
 * panel heights from the records. Both apply functions own their output, so typed names and
 * conflict answers are moved out of it. Records are found by id, not by position, because
 * cancelling or reordering shifts positions between two requests of the same frame.
 */
#include "queue/operations_queue_requests.h"

#include <algorithm>

namespace quillmoor {

namespace {
// An edit whose record has left the queue is dropped; of two edits for one id, the later text
// stays.
void apply_name_edits(OperationsQueue& queue, std::vector<std::pair<uint64_t, std::string>>& edits) {
  for (auto& [id, text] : edits)
    if (QueuedOperation* op = find_operation(queue, id)) op->conflict_name = std::move(text);
}

void apply_answers(OperationsQueue& queue, std::optional<std::pair<uint64_t, quillops::ConflictAnswer>>& conflict,
                   const std::optional<std::pair<uint64_t, uint8_t>>& trash) {
  if (conflict) answer_conflict(queue, conflict->first, std::move(conflict->second));
  if (trash) answer_trash_failed(queue, trash->first, trash->second);
}
}  // namespace

void apply_transfers_bar_output(OperationsQueue& queue, TransfersBarOutput output) {
  apply_name_edits(queue, output.conflict_name_edits);
  apply_answers(queue, output.conflict_answer, output.trash_answer);
  for (uint64_t id : output.cancel_ids) cancel_operation(queue, id);
  for (uint64_t id : output.pause_toggle_ids) toggle_operation_pause(queue, id);
  if (!output.close_ids.empty()) remove_operations_by_id(queue, output.close_ids);
}

void apply_queue_panel_output(OperationsQueue& queue, QueuePanelOutput output, bool& ops_queue_expanded) {
  apply_name_edits(queue, output.conflict_name_edits);
  apply_answers(queue, output.conflict_answer, output.recycle_bin_answer);
  for (uint64_t id : output.cancel_ids) cancel_operation(queue, id);
  for (uint64_t id : output.start_now_ids) start_operation_now(queue, id);
  for (uint64_t id : output.pause_toggle_ids) toggle_operation_pause(queue, id);
  for (auto [id, step] : output.moves) move_waiting_operation(queue, id, step);  // schedules each time
  // After the single toggles, so it acts on the state they leave.
  if (output.pause_all_clicked) toggle_pause_all(queue);
  if (output.clear_finished) clear_finished_operations(queue);
  if (output.close_requested) ops_queue_expanded = false;
}

// A pending question hides even a finished state. Cancelled is tested before the errors, so a
// cancelled job with two errors shows Cancelled; an interrupted one has an error row and shows
// FailedInPart.
JobRowState job_row_state(const QueuedOperation& op) {
  if (op.waiting()) return JobRowState::Waiting;
  if (op.pending_conflict) return JobRowState::Conflict;
  if (op.pending_trash_failed) return JobRowState::TrashFailed;
  if (op.finished) {
    if (op.cancelled) return JobRowState::Cancelled;
    return op.errors.empty() ? JobRowState::Done : JobRowState::FailedInPart;
  }
  return JobRowState::Running;
}

// Three records give 268, just under the cap; from four on the height stays at 268.8.
float transfers_bar_height(size_t records) {
  return std::min(84.0f * static_cast<float>(records) + 16.0f, 268.8f);
}

// Five records give 392; six would give 456 and are held at 416.
float queue_panel_height(size_t records) {
  return std::min(64.0f * static_cast<float>(records) + 72.0f, 416.0f);
}

}  // namespace quillmoor
