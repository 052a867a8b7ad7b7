/*
 * Keeps the list of file jobs and decides when each may run. A new record waits with a starter;
 * schedule_operations walks the list in order and starts those whose volumes are free, trading the
 * starter for a worker handle. From then on pausing, cancelling and answering go as messages
 * through that handle, while a waiting record is changed or erased in place. Undo jobs that end
 * here, cancelled while unfinished or failing to start, leave their outcome in queue.undo_ends for
 * the journal. Finished records stay until they are cleared or expire.
 */
#include "queue/operations_queue.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "queue/operations_queue_internal.h"
#include "queue/queue_text.h"

namespace quillmoor {

namespace {
constexpr auto kKeepFinished = std::chrono::seconds(30);
}  // namespace

std::string_view operation_kind_icon(OperationKind kind) {
  switch (kind) {
    case OperationKind::Copy: return "copy";
    case OperationKind::Move: return "scissors";
    case OperationKind::Delete: return "trash-2";
    case OperationKind::Restore: return "undo-2";
    case OperationKind::Extract: return "file-archive";
    case OperationKind::Compress: return "archive";
    case OperationKind::Upload: return "globe";
    case OperationKind::Download: return "globe";
    case OperationKind::ConvertImages: return "scaling";
  }
  return "copy";
}

// An error with an empty path concerns the whole job rather than one file; fail_start records its
// reason that way.
bool QueuedOperation::interrupted() const {
  return finished && std::any_of(errors.begin(), errors.end(), [](const auto& e) { return e.path.empty(); });
}

namespace detail {

void queue_log(const OperationsQueue& queue, QueueLogLevel level, std::string text) {
  if (queue.log) queue.log(level, std::move(text));
}

// Reports an undo job's end at most once: resetting undo_of makes a later call for the same record
// return at once. The errors are copied because the row still shows them, the done items are moved
// out.
void note_undo_end(QueuedOperation& op, UndoJobEnd::Outcome outcome, std::vector<UndoJobEnd>& out) {
  if (!op.undo_of) return;
  out.push_back(UndoJobEnd{*op.undo_of, outcome, op.errors, std::move(op.undo_done_items)});
  op.undo_done_items.clear();
  op.undo_of.reset();
}

// A starter that throws (the system refused a thread) ends the record at once.
void fail_start(OperationsQueue& queue, QueuedOperation& op, std::string_view reason) {
  op.errors.push_back(OperationError{
      {}, fmt::format("{}{}", tr("The operation could not be started: ", "L'operation n'a pas pu demarrer : "),
                      reason)});
  op.finished = true;
  op.ended_at = queue.now();
  // Nothing was moved, copied or deleted, so no undo data may survive.
  op.undo_seed.reset();
  queue_log(queue, QueueLogLevel::Error,
            fmt::format("Echec du demarrage de l'operation : {} - {}", op.label, reason));
  note_undo_end(op, UndoJobEnd::Outcome::Interrupted, queue.undo_ends);
}

void start_record(OperationsQueue& queue, QueuedOperation& op, bool write_log) {
  // Taking the starter out first means a second call does nothing, and schedule_operations counts
  // the record as holding its volumes.
  OperationStarter starter = std::exchange(op.starter, nullptr);
  if (!starter) return;
  if (write_log) queue_log(queue, QueueLogLevel::Info, "Demarrage operation : " + op.label);
  // Must come before the starter runs: it reads which targets already exist, and a worker already
  // at work could have created some of them.
  if (op.undo_seed)
    if (auto* move = std::get_if<seed::Move>(&*op.undo_seed)) note_move_started(*move);
  try {
    op.handle = starter();
    op.started_at = queue.now();
  } catch (const std::exception& e) {
    fail_start(queue, op, e.what());
  }
}

template <class Pred>
void erase_records(OperationsQueue& queue, Pred pred) {
  auto& ops = queue.operations;
  // The ends are noted before remove_if, which moves records about and would lose the undo data.
  // The predicate therefore runs twice per record and must give the same answer both times.
  for (auto& op : ops)
    if (pred(op) && !op.finished) note_undo_end(op, UndoJobEnd::Outcome::Cancelled, queue.undo_ends);
  ops.erase(std::remove_if(ops.begin(), ops.end(), pred), ops.end());
}

}  // namespace detail

using detail::queue_log;
using detail::start_record;

uint64_t enqueue_operation(OperationsQueue& queue, OperationKind kind, std::string label,
                           std::vector<std::string> volumes, std::optional<UndoSeed> undo_seed,
                           OperationStarter starter, std::optional<uint64_t> undo_of) {
  const uint64_t id = queue.next_operation_id++;
  QueuedOperation op;
  op.kind = kind;
  op.label = std::move(label);
  op.volumes = std::move(volumes);
  op.undo_seed = std::move(undo_seed);
  op.starter = std::move(starter);
  op.id = id;
  op.undo_of = undo_of;
  queue.operations.push_back(std::move(op));
  // The job may start, or fail to start, before this returns; the id is valid for the caller
  // either way.
  schedule_operations(queue);
  return id;
}

std::vector<size_t> pending_operation_indices(const OperationsQueue& queue) {
  std::vector<size_t> out;
  for (size_t i = 0; i < queue.operations.size(); ++i)
    if (queue.operations[i].waiting()) out.push_back(i);
  return out;
}

std::vector<std::vector<std::string>> pending_operation_volumes(const OperationsQueue& queue,
                                                                const std::vector<size_t>& indices) {
  std::vector<std::vector<std::string>> out;
  out.reserve(indices.size());
  for (size_t i : indices) out.push_back(queue.operations.at(i).volumes);
  return out;
}

std::vector<uint64_t> operation_ids_at(const OperationsQueue& queue, const std::vector<size_t>& indices) {
  std::vector<uint64_t> out;
  out.reserve(indices.size());
  for (size_t i : indices) out.push_back(queue.operations.at(i).id);
  return out;
}

// Two passes: first decide who may start, then start them. With C: busy, a job on C: and D: waits
// with reason C:, and a later job on D: alone still starts, because a waiting job claims nothing.
void schedule_operations(OperationsQueue& queue) {
  std::unordered_set<std::string> claimed;
  for (const auto& op : queue.operations)
    if (!op.starter && !op.finished) claimed.insert(op.volumes.begin(), op.volumes.end());

  const auto indices = pending_operation_indices(queue);
  const auto volumes = pending_operation_volumes(queue, indices);
  std::vector<std::optional<std::string>> reasons;
  reasons.reserve(indices.size());
  for (const auto& vols : volumes) {
    std::optional<std::string> reason;
    if (!claimed.empty())
      for (const auto& v : vols)
        if (claimed.contains(v)) {
          reason = v;
          break;
        }
    // A job cleared to start claims its volumes at once, so a later one in the same pass that
    // shares a volume waits. A job without volumes never waits here.
    if (!reason) claimed.insert(vols.begin(), vols.end());
    reasons.push_back(std::move(reason));
  }

  for (size_t k = 0; k < indices.size(); ++k) {
    auto& op = queue.operations.at(indices[k]);
    op.wait_reason = reasons[k];
    if (!reasons[k]) start_record(queue, op, true);
  }
}

// The pointer leads into queue.operations, so look it up again after records are added, erased or
// swapped.
QueuedOperation* find_operation(OperationsQueue& queue, uint64_t id) {
  for (auto& op : queue.operations)
    if (op.id == id) return &op;
  return nullptr;
}

// Skips the volume check, so the job may run beside another on the same volume; its own volumes
// still hold back jobs scheduled later.
void start_operation_now(OperationsQueue& queue, uint64_t id) {
  QueuedOperation* op = find_operation(queue, id);
  if (!op || !op->starter) return;
  start_record(queue, *op, false);
  op->wait_reason.reset();
}

// Steps count waiting jobs only. In the list waiting A, running R, waiting B, moving A by 1 swaps
// A with B and leaves R in place.
void move_waiting_operation(OperationsQueue& queue, uint64_t id, int32_t step) {
  const auto indices = pending_operation_indices(queue);
  const auto ids = operation_ids_at(queue, indices);
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return;
  // Signed arithmetic lets a step of -1 from the first position give -1, which the range test
  // rejects instead of wrapping round.
  const int64_t target = static_cast<int64_t>(it - ids.begin()) + step;
  if (target < 0 || target >= static_cast<int64_t>(ids.size())) return;
  std::swap(queue.operations.at(indices[it - ids.begin()]), queue.operations.at(indices[target]));
  schedule_operations(queue);
}

void toggle_operation_pause(OperationsQueue& queue, uint64_t id) {
  QueuedOperation* op = find_operation(queue, id);
  if (!op || !op->handle) return;
  if (op->paused) {
    op->handle->control.send(quillops::control::Resume{});
    op->paused = false;
  } else {
    op->handle->control.send(quillops::control::Pause{});
    op->paused = true;
  }
}

// False when nothing runs, so an idle queue does not count as paused.
bool all_operations_paused(const OperationsQueue& queue) {
  bool any = false;
  for (const auto& op : queue.operations) {
    if (!op.running()) continue;
    any = true;
    if (!op.paused) return false;
  }
  return any;
}

void toggle_pause_all(OperationsQueue& queue) {
  // Resumes only when every running job is paused. With one paused and one active, the active one
  // is paused and the other gets no second message.
  const bool resume = all_operations_paused(queue);
  for (auto& op : queue.operations) {
    if (!op.running() || op.paused != resume) continue;
    if (resume) op.handle->control.send(quillops::control::Resume{});
    else op.handle->control.send(quillops::control::Pause{});
    op.paused = !resume;
  }
}

void cancel_operation(OperationsQueue& queue, uint64_t id) {
  if (QueuedOperation* op = find_operation(queue, id)) {
    // A started job is only asked to stop and its record stays; a record without a handle has no
    // worker to ask and is erased here.
    if (op->handle) op->handle->control.send(quillops::control::Cancel{});
    else detail::erase_records(queue, [id](const QueuedOperation& o) { return o.id == id; });
  }
  schedule_operations(queue);
}

void answer_conflict(OperationsQueue& queue, uint64_t id, quillops::ConflictAnswer answer) {
  QueuedOperation* op = find_operation(queue, id);
  if (!op) return;
  if (op->handle) {
    // The new name must be noted before the answer is sent: rename points into answer, which the
    // send moves from, and the conflict path is its key.
    if (const auto* rename = std::get_if<quillops::conflict::Rename>(&answer); rename && op->pending_conflict)
      if (op->undo_seed)
        if (auto* move = std::get_if<seed::Move>(&*op->undo_seed))
          note_move_renamed(*move, *op->pending_conflict, rename->new_name);
    op->handle->control.send(quillops::control::Conflict{std::move(answer)});
  }
  op->pending_conflict.reset();
}

void answer_trash_failed(OperationsQueue& queue, uint64_t id, uint8_t answer) {
  QueuedOperation* op = find_operation(queue, id);
  if (!op) return;
  if (op->handle) op->handle->control.send(quillops::control::TrashFailedAnswer{answer});
  op->pending_trash_failed.reset();
}

void remove_operations_by_id(OperationsQueue& queue, const std::vector<uint64_t>& ids) {
  detail::erase_records(queue, [&](const QueuedOperation& o) {
    return std::find(ids.begin(), ids.end(), o.id) != ids.end();
  });
}

void clear_finished_operations(OperationsQueue& queue) {
  detail::erase_records(queue, [](const QueuedOperation& o) { return o.finished; });
}

// Returns how long until the next record is due, or none when no record is counting down. Overdue
// records held back by an open question add nothing to that time.
std::optional<MonoClock::duration> expire_finished_operations(OperationsQueue& queue, Instant now) {
  std::optional<MonoClock::duration> next;
  auto& ops = queue.operations;
  // While a question waits for its answer no row leaves: the rows below
  // would move, the question's buttons under the pointer with them. The
  // frame that takes the answer expires them.
  const bool question_open = std::any_of(ops.begin(), ops.end(), [](const QueuedOperation& op) {
    return op.pending_conflict.has_value() || op.pending_trash_failed.has_value();
  });
  std::erase_if(ops, [&](const QueuedOperation& op) {
    if (!op.ended_at) return false;
    const auto age = now > *op.ended_at ? now - *op.ended_at : MonoClock::duration::zero();
    // Whole seconds are cut off, so above 29 means at least 30 seconds, the same limit as
    // kKeepFinished; the remaining time below is thus always positive.
    if (std::chrono::duration_cast<std::chrono::seconds>(age).count() > 29) return !question_open;
    const auto remaining = std::chrono::duration_cast<MonoClock::duration>(kKeepFinished) - age;
    if (!next || remaining < *next) next = remaining;
    return false;
  });
  return next;
}

QueueCounts queue_counts(const OperationsQueue& queue) {
  QueueCounts c;
  for (const auto& op : queue.operations) {
    if (op.running()) ++c.running;
    if (op.waiting()) ++c.waiting;
  }
  return c;
}

// Mean bytes per second since the start: 50,000,000 bytes after 4 seconds give 12,500,000. The
// first half second yields no rate, as so short a span makes it erratic.
std::optional<double> operation_rate(const QueuedOperation& op, Instant now) {
  if (!op.started_at || op.paused || op.bytes_done == 0 || op.bytes_total == 0) return std::nullopt;
  const auto elapsed = now > *op.started_at ? now - *op.started_at : MonoClock::duration::zero();
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0.5) return std::nullopt;
  const double rate = static_cast<double>(op.bytes_done) / seconds;
  if (!(rate > 0.0)) return std::nullopt;
  return rate;
}

QueueTotals queue_totals(const OperationsQueue& queue, Instant now) {
  QueueTotals t;
  for (const auto& op : queue.operations) {
    if (!op.running()) continue;
    // The comparison keeps the unsigned subtraction from wrapping when more bytes are done than
    // were announced. A paused running job still adds its remaining bytes but no rate.
    if (op.bytes_total != 0 && op.bytes_done < op.bytes_total) t.remaining_bytes += op.bytes_total - op.bytes_done;
    if (auto rate = operation_rate(op, now)) t.rate += *rate;
  }
  return t;
}

// Bytes take precedence over files; 3 of 12 files with no byte total gives 0.25. The result is not
// clamped, and stays 0 while both totals are unknown.
float operation_progress_fraction(const QueuedOperation& op) {
  if (op.bytes_total != 0) return static_cast<float>(op.bytes_done) / static_cast<float>(op.bytes_total);
  if (op.files_total != 0) return static_cast<float>(op.files_done) / static_cast<float>(op.files_total);
  return 0.0f;
}

// Rounds before splitting, so 59.6 becomes "1 min" and not "60 s", and 125 becomes "2 min 05 s".
std::string format_eta(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) return "?";
  const double rounded = std::round(seconds);
  constexpr double kMax = 18446744073709551616.0;  // 2^64
  // Casting a double of 2^64 or more to uint64_t is undefined, hence the cap.
  const uint64_t s = rounded >= kMax ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(rounded);
  if (s < 60) return fmt::format("{} s", s);
  const uint64_t m = s / 60, r = s % 60;
  if (r == 0) return fmt::format("{} min", m);
  return fmt::format("{} min {:02} s", m, r);
}

}  // namespace quillmoor
