// The operations queue: every long job as one record, started at most one
// per disk, followed through its worker's messages, and kept on screen for
// 30 seconds after it ends. Lives on the interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queue/journal.h"
#include "quillops/operation.h"

namespace quillmoor {

namespace fs = std::filesystem;

enum class OperationKind : uint8_t {
  Copy = 0,
  Move = 1,
  Delete = 2,
  Restore = 3,
  Extract = 4,
  Compress = 5,
  Upload = 6,
  Download = 7,
  ConvertImages = 8,
};

// Lucide name of the kind's icon.
std::string_view operation_kind_icon(OperationKind kind);

struct OperationError {
  fs::path path;  // empty for the interrupted row
  std::string message;
  bool operator==(const OperationError&) const = default;
};

// Runs once, on the interface thread, when the record starts.
using OperationStarter = std::move_only_function<quillops::OperationHandle()>;

struct QueuedOperation {
  std::optional<quillops::OperationHandle> handle;
  std::string label;
  std::vector<std::string> volumes;
  std::vector<quillops::RecycleBinEntry> recycle_entries;
  std::string current_item;
  std::string conflict_name;  // edited in place by the views
  std::vector<OperationError> errors;
  std::optional<std::string> wait_reason;
  std::optional<fs::path> pending_conflict;
  std::optional<std::pair<fs::path, std::string>> pending_trash_failed;
  std::optional<Instant> started_at;
  std::optional<Instant> ended_at;
  std::optional<UndoSeed> undo_seed;
  uint64_t id = 0;
  OperationStarter starter;  // present while waiting
  uint64_t files_total = 0;
  uint64_t bytes_total = 0;
  uint64_t files_done = 0;
  uint64_t bytes_done = 0;
  bool paused = false;
  bool finished = false;
  bool cancelled = false;
  OperationKind kind = OperationKind::Copy;
  // For an undo job: the journal entry it takes back, and the items its
  // worker reported done (the `label` of each `Progress`).
  std::optional<uint64_t> undo_of;
  std::vector<fs::path> undo_done_items;

  bool waiting() const { return static_cast<bool>(starter) && !finished; }
  bool running() const { return handle.has_value() && !finished; }
  bool interrupted() const;  // finished with the error row of an empty path
};

enum class QueueLogLevel : uint8_t { Info, Warn, Error };
// Receives the queue's diagnostic-log records (French only); the app writes
// them with log_write(level, text, wait = true).
using QueueLogSink = std::function<void(QueueLogLevel, std::string)>;

// How an undo job ended, for the journal to settle its entry.
struct UndoJobEnd {
  enum class Outcome : uint8_t { Finished, Cancelled, Interrupted };
  uint64_t journal_id = 0;
  Outcome outcome = Outcome::Finished;
  std::vector<OperationError> errors;
  std::vector<fs::path> done_items;
};

struct OperationsQueue {
  std::vector<QueuedOperation> operations;  // queue order
  uint64_t next_operation_id = 1;
  QueueLogSink log;                          // may be empty
  std::function<Instant()> clock;            // empty: the monotonic clock
  std::vector<UndoJobEnd> undo_ends;         // undo jobs removed before they ended

  Instant now() const { return clock ? clock() : MonoClock::now(); }
};

// Appends a waiting record and schedules. Returns its id.
uint64_t enqueue_operation(OperationsQueue& queue, OperationKind kind, std::string label,
                           std::vector<std::string> volumes, std::optional<UndoSeed> undo_seed,
                           OperationStarter starter, std::optional<uint64_t> undo_of = std::nullopt);

// Starts, in queue order, every waiting record none of whose volumes is used
// by a running record or by one started earlier in this pass; the others get
// the first such volume as their wait reason.
void schedule_operations(OperationsQueue& queue);

std::vector<size_t> pending_operation_indices(const OperationsQueue& queue);
// An index outside the queue is a broken invariant (throws std::out_of_range).
std::vector<std::vector<std::string>> pending_operation_volumes(const OperationsQueue& queue,
                                                                const std::vector<size_t>& indices);
std::vector<uint64_t> operation_ids_at(const OperationsQueue& queue, const std::vector<size_t>& indices);

QueuedOperation* find_operation(OperationsQueue& queue, uint64_t id);

// The play button of a waiting record: starts it whatever runs, without a log record.
void start_operation_now(OperationsQueue& queue, uint64_t id);
// The chevrons: swaps a waiting record with its waiting neighbour (step -1 or +1), then schedules.
void move_waiting_operation(OperationsQueue& queue, uint64_t id, int32_t step);
void toggle_operation_pause(OperationsQueue& queue, uint64_t id);
// At least one running record, and every running record paused.
bool all_operations_paused(const OperationsQueue& queue);
// "Pause all" / "Resume all".
void toggle_pause_all(OperationsQueue& queue);
// Cancels a started record (its worker answers Cancelled) or removes a waiting one; then schedules.
void cancel_operation(OperationsQueue& queue, uint64_t id);
void answer_conflict(OperationsQueue& queue, uint64_t id, quillops::ConflictAnswer answer);
void answer_trash_failed(OperationsQueue& queue, uint64_t id, uint8_t answer);
void remove_operations_by_id(OperationsQueue& queue, const std::vector<uint64_t>& ids);
void clear_finished_operations(OperationsQueue& queue);
// Removes the records that ended 30 s or more before `now`, none while a
// question waits; the time until the next one is due, if any.
std::optional<MonoClock::duration> expire_finished_operations(OperationsQueue& queue, Instant now);

struct QueueCounts {
  size_t running = 0;
  size_t waiting = 0;
};
QueueCounts queue_counts(const OperationsQueue& queue);

struct QueueTotals {
  uint64_t remaining_bytes = 0;
  double rate = 0.0;  // bytes per second
};
QueueTotals queue_totals(const OperationsQueue& queue, Instant now);
// Bytes per second of one running record, when it can be told yet.
std::optional<double> operation_rate(const QueuedOperation& op, Instant now);
// bytes, else files, else 0; not clamped.
float operation_progress_fraction(const QueuedOperation& op);

std::string format_eta(double seconds);

// What one frame's drain tells the app.
struct DrainResult {
  bool operation_ended = false;    // reload every tab of both panes
  bool has_unfinished = false;     // ask for the next frame (250 ms when minimized)
  std::optional<MonoClock::duration> next_expiry;  // ask for a frame then
  std::vector<FinishedJob> finished_jobs;          // journal entries, in handling order
  std::vector<UndoJobEnd> undo_ends;               // undo jobs to settle in the journal
};

// Takes every started record's messages without blocking; schedules nothing
// and expires nothing (drain_operations in queue/operations_frame.h does).
DrainResult drain_operation_messages(OperationsQueue& queue);

}  // namespace quillmoor
