// What the two queue views (the transfers bar and the queue panel) record in
// a frame, and how the app applies it after the view has been drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queue/operations_queue.h"

namespace quillmoor {

struct TransfersBarOutput {
  std::optional<std::pair<uint64_t, quillops::ConflictAnswer>> conflict_answer;  // last click wins
  std::optional<std::pair<uint64_t, uint8_t>> trash_answer;                      // a TrashFailedAnswer value
  std::vector<uint64_t> cancel_ids;
  std::vector<uint64_t> pause_toggle_ids;
  std::vector<uint64_t> close_ids;
  // (id, text) typed into a conflict's "New name:" field, written into the
  // record's `conflict_name` before anything else is applied.
  std::vector<std::pair<uint64_t, std::string>> conflict_name_edits;
};

struct QueuePanelOutput {
  bool close_requested = false;
  std::vector<uint64_t> cancel_ids;
  std::vector<uint64_t> start_now_ids;
  std::vector<std::pair<uint64_t, int32_t>> moves;  // up = -1, down = +1
  std::vector<uint64_t> pause_toggle_ids;
  std::optional<std::pair<uint64_t, quillops::ConflictAnswer>> conflict_answer;
  std::optional<std::pair<uint64_t, uint8_t>> recycle_bin_answer;
  bool clear_finished = false;
  bool pause_all_clicked = false;
  std::vector<std::pair<uint64_t, std::string>> conflict_name_edits;  // as in TransfersBarOutput
};

// Name edits, answers, cancels, pause toggles, then the closed records.
void apply_transfers_bar_output(OperationsQueue& queue, TransfersBarOutput output);
// Name edits, answers, cancels, start now, pause toggles, reorders, pause all, clear
// finished; a close request clears `ops_queue_expanded`.
void apply_queue_panel_output(OperationsQueue& queue, QueuePanelOutput output, bool& ops_queue_expanded);

// F10 without modifiers, whether or not the queue is empty.
inline void toggle_ops_queue_expanded(bool& ops_queue_expanded) { ops_queue_expanded = !ops_queue_expanded; }

// The state a job row (and a transfers bar block) shows; first match wins.
enum class JobRowState : uint8_t { Waiting, Conflict, TrashFailed, Cancelled, FailedInPart, Done, Running };
JobRowState job_row_state(const QueuedOperation& op);

// Bottom panel heights of the two views for n records.
float transfers_bar_height(size_t records);
float queue_panel_height(size_t records);

}  // namespace quillmoor
