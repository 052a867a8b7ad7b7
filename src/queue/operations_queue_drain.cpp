// The frame's drain: each started record's progress messages, taken without
// blocking, change the record by the rules below.
#include <fmt/format.h>

#include "queue/journal_paths.h"
#include "queue/operations_queue.h"
#include "queue/operations_queue_internal.h"
#include "queue/queue_text.h"

namespace quillmoor {

namespace {

using detail::queue_log;
using Outcome = UndoJobEnd::Outcome;
namespace progress = quillops::progress;

seed::Move* move_seed(QueuedOperation& op) {
  return op.undo_seed ? std::get_if<seed::Move>(&*op.undo_seed) : nullptr;
}

std::string finished_log_text(const QueuedOperation& op, uint64_t done) {
  if (op.errors.empty()) return fmt::format("Operation terminee : {} ({} fichier(s))", op.label, done);
  std::string text = fmt::format("Operation terminee avec {} erreur(s) : {}", op.errors.size(), op.label);
  for (size_t i = 0; i < op.errors.size() && i < 10; ++i)
    text += fmt::format("\n{} : {}", lossy_text(op.errors[i].path), op.errors[i].message);
  return text;
}

class RecordDrain {
 public:
  RecordDrain(OperationsQueue& queue, QueuedOperation& op, DrainResult& result)
      : queue_(queue), op_(op), result_(result) {}

  // True: stop draining this record for this frame.
  bool operator()(progress::Started& m) {
    op_.files_total = m.files_total;
    op_.bytes_total = m.bytes_total;
    return false;
  }
  bool operator()(progress::Progress& m) {
    op_.current_item = lossy_text(m.label);
    op_.files_done = m.files_done;
    op_.files_total = m.files_total;
    op_.bytes_done = m.bytes_done;
    op_.bytes_total = m.bytes_total;
    if (op_.undo_of) op_.undo_done_items.push_back(m.label);
    if (auto* move = move_seed(op_)) note_move_progress(*move, m.label);
    return false;
  }
  // Inside a large file: the bytes move, the file is not done (nor moved).
  bool operator()(progress::WithinFile& m) {
    op_.current_item = lossy_text(m.label);
    op_.bytes_done = m.bytes_done;
    op_.bytes_total = m.bytes_total;
    return false;
  }
  bool operator()(progress::Conflict& m) {
    // The name the answer writes: its characters as they are.
    // The exact bytes: the field keeps what it cannot show, and Rename with
    // the name untouched names this file, never a stand-in of it.
    op_.conflict_name = path_file_name(m.path).native();
    if (auto* move = move_seed(op_)) note_move_conflict(*move, m.path);
    op_.pending_conflict = std::move(m.path);
    return true;
  }
  bool operator()(progress::ItemError& m) {
    op_.errors.push_back(OperationError{std::move(m.path), std::move(m.message)});
    return false;
  }
  bool operator()(progress::Finished& m) {
    op_.files_done = m.done;
    queue_log(queue_, op_.errors.empty() ? QueueLogLevel::Info : QueueLogLevel::Warn,
              finished_log_text(op_, m.done));
    end();
    if (op_.undo_seed) {
      UndoSeed seed = std::move(*op_.undo_seed);
      op_.undo_seed.reset();
      if (auto* move = std::get_if<seed::Move>(&seed)) note_move_finished(*move);
      result_.finished_jobs.push_back(
          FinishedJob{std::move(seed), m.done, op_.errors.empty(), std::move(op_.recycle_entries)});
      op_.recycle_entries.clear();
    }
    detail::note_undo_end(op_, Outcome::Finished, result_.undo_ends);
    return true;
  }
  bool operator()(progress::Cancelled&) {
    op_.cancelled = true;
    end();
    op_.undo_seed.reset();
    queue_log(queue_, QueueLogLevel::Info, "Operation annulee : " + op_.label);
    detail::note_undo_end(op_, Outcome::Cancelled, result_.undo_ends);
    return true;
  }
  bool operator()(progress::Trashed& m) {
    op_.recycle_entries = std::move(m.entries);
    return false;
  }
  bool operator()(progress::TrashFailed& m) {
    op_.pending_trash_failed.emplace(std::move(m.path), std::move(m.message));
    return true;
  }

  // The worker's thread ended without its final message.
  void disconnected() {
    op_.errors.push_back(OperationError{
        {},
        std::string(tr("The operation stopped unexpectedly (details in the diagnostic log).",
                        "L'operation s'est arretee de facon inattendue (details dans le journal de diagnostic)."))});
    end();
    op_.undo_seed.reset();
    queue_log(queue_, QueueLogLevel::Error,
              "Operation interrompue (thread de fond arrete sans signaler sa fin) : " + op_.label);
    detail::note_undo_end(op_, Outcome::Interrupted, result_.undo_ends);
  }

 private:
  void end() {
    op_.finished = true;
    op_.ended_at = queue_.now();
    result_.operation_ended = true;
  }

  OperationsQueue& queue_;
  QueuedOperation& op_;
  DrainResult& result_;
};

void drain_record(OperationsQueue& queue, QueuedOperation& op, DrainResult& result) {
  RecordDrain apply(queue, op, result);
  for (;;) {
    auto next = op.handle->progress.try_recv();
    if (!next) {
      if (next.error == quillops::RecvError::Disconnected) apply.disconnected();
      return;
    }
    if (std::visit(apply, *next.value)) return;
  }
}

}  // namespace

DrainResult drain_operation_messages(OperationsQueue& queue) {
  DrainResult result;
  for (auto& op : queue.operations) {
    if (op.finished) continue;
    result.has_unfinished = true;
    if (op.handle) drain_record(queue, op, result);
  }
  // Undo jobs removed from the queue, or that failed to start, since the last drain.
  for (auto& end : queue.undo_ends) result.undo_ends.push_back(std::move(end));
  queue.undo_ends.clear();
  return result;
}

}  // namespace quillmoor
