/*
 * Takes back journal entries, either during the call or through a job in the operations queue. A
 * move or a trash entry becomes a queued job whose id is kept in the entry's undo_operation; the
 * other actions are undone at once. When a queued job ends, settle_undo_jobs has to receive its
 * UndoJobEnd: it clears that id, drops the items already put back, and marks the entry undone or
 * stores the reason it is not. While the id is set, undo_entry ignores the entry, so a second
 * request cannot queue the same work twice.
 */
#include "queue/undo.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "queue/journal_paths.h"
#include "diagnostics/panic.h"
#include "queue/queue_text.h"

namespace quillmoor {

namespace {

// Examines the link itself, so a symlink whose target is gone still counts as present. The
// error_code form keeps a failed look-up from throwing.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string cannot_undo(std::string_view reason) {
  return fmt::format("{}{}", tr("Cannot undo: ", "Annulation impossible : "), reason);
}

// A refusal at the click is told on the status line only; the row keeps the
// reason of a queued undo job that failed later, when that line is long gone.
UndoResult refuse(JournalEntry& entry, std::string_view reason) {
  entry.undo_error.reset();
  return {cannot_undo(reason), false};
}

// Undoable yields an empty text; undo_entry asks only about the other states.
std::string_view state_reason(UndoState state) {
  switch (state) {
    case UndoState::NothingToUndo: return tr("nothing to undo", "rien a defaire");
    case UndoState::ErrorsOccurred: return tr("errors occurred", "des erreurs sont survenues");
    case UndoState::Irreversible: return "irreversible";
    case UndoState::Undoable: break;
  }
  return {};
}

// The distinct volume keys the undo job occupies, which the scheduler uses to keep it from running
// beside another job on the same disk. Without a volume_of callback the list is empty and the job
// waits for no disk.
std::vector<std::string> move_back_volumes(const journal_action::Move& move, const MoveBackJob& job,
                                           const fs::path& origin, const UndoContext& context) {
  if (!context.volume_of) return {};
  // One look-up per top-level item, not per file.
  std::set<fs::path> places;
  for (const auto& item : job.items) {
    // With destination /d, a target /d/a/b.txt is looked up as /d/a, and so is every other file
    // below that folder. A target outside the destination, or equal to it, is looked up as itself.
    auto rest = relative_within(item.target, move.destination);
    if (rest && !rest->empty()) places.insert(move.destination / *rest->begin());
    else places.insert(item.target);
  }
  for (const auto& folder : job.folders) places.insert(folder.target);
  // The files are written back here, so this disk is busy as well.
  places.insert(origin);
  std::set<std::string> keys;
  for (const auto& p : places)
    if (auto key = context.volume_of(p)) keys.insert(std::move(*key));
  return {keys.begin(), keys.end()};
}

// Every check comes before the enqueue, so a refusal leaves no job behind.
UndoResult queue_move_back(JournalEntry& entry, const journal_action::Move& move, OperationsQueue& queue,
                           const UndoContext& context) {
  auto job = moved_items_current_paths(move);
  if (!job) return refuse(entry, job.error());
  const auto origin = move_origin_folder(move.sources);
  if (!origin) return refuse(entry, std::string(tr("origin path unknown.", "chemin d'origine inconnu.")));
  if (job->items.empty() && job->folders.empty()) {
    // A retry after everything already came back.
    entry.undone = true;
    entry.undo_error.reset();
    return {std::string(tr("Move undone.", "Deplacement annule.")), true};
  }
  if (!context.start_move_back) panic("undo: no move-back starter");
  // Has to precede the starter below, which moves the job's lists away.
  auto volumes = move_back_volumes(move, *job, *origin, context);
  std::string label =
      fmt::format("{}{}", tr("Undo the move to ", "Annuler le deplacement vers "), lossy_text(*origin));
  // The starter may run long after this call has returned, so it owns its data instead of
  // referring to the entry. It runs once, which is why it can give the job away.
  OperationStarter starter = [start = context.start_move_back, job = std::move(*job)]() mutable {
    return start(std::move(job));
  };
  entry.undo_error.reset();
  // No undo seed is passed, so the finished undo job adds no journal entry of its own. The entry's
  // id goes in as undo_of, which makes the drain collect the items done and report the end for
  // settling.
  entry.undo_operation = enqueue_operation(queue, OperationKind::Move, std::move(label), std::move(volumes),
                                           std::nullopt, std::move(starter), entry.id);
  return {std::string(tr("Undoing the move: the job is in the queue.",
                          "Annulation du deplacement : l'operation est dans la file.")),
          false};
}

UndoResult queue_restore(JournalEntry& entry, const journal_action::Trash& trash, OperationsQueue& queue,
                         const UndoContext& context) {
  if (!context.start_restore) panic("undo: no restore starter");
  std::string label = fmt::format("{}{}{}", tr("Restore ", "Restaurer "), trash.entries.size(),
                                  tr(" item(s) from the Recycle Bin", " element(s) depuis la Corbeille"));
  // The entries are copied: the journal keeps its own list, which settle_undo_jobs trims and a
  // retry reads again.
  OperationStarter starter = [start = context.start_restore, entries = trash.entries]() mutable {
    return start(std::move(entries));
  };
  entry.undo_error.reset();
  // The empty volume list means that no busy disk holds this job back.
  entry.undo_operation = enqueue_operation(queue, OperationKind::Restore, std::move(label), {}, std::nullopt,
                                           std::move(starter), entry.id);
  return {std::string(tr("Restore from the Recycle Bin started.", "Restauration depuis la Corbeille lancee.")),
          false};
}

// The outcome is tested before the errors, so a cancelled job reads as cancelled even if some
// items failed. An interrupted job quotes its last error, because the drain appends the
// interruption message after the item errors. A finished job gives the error count and quotes the
// first error; with no error at all, the count of leftover items is the reason.
std::string job_failure_text(const UndoJobEnd& end, size_t remaining) {
  using Outcome = UndoJobEnd::Outcome;
  if (end.outcome == Outcome::Cancelled)
    return std::string(tr("the undo job was canceled", "l'operation d'annulation a ete annulee"));
  if (end.outcome == Outcome::Interrupted)
    return end.errors.empty() ? std::string(tr("the undo job stopped unexpectedly",
                                                "l'operation d'annulation s'est arretee de facon inattendue"))
                              : end.errors.back().message;
  if (!end.errors.empty())
    return fmt::format("{}{} ({} : {})", end.errors.size(),
                       tr(" item(s) could not be put back", " element(s) n'ont pas pu etre remis en place"),
                       quoted(end.errors.front().path), end.errors.front().message);
  return fmt::format("{}{}", remaining, tr(" item(s) were not put back", " element(s) n'ont pas ete remis en place"));
}

}  // namespace

// Only the first source is read. The result serves the label and the volume look-up; each item
// carries its own source path for the way back.
std::optional<fs::path> move_origin_folder(const std::vector<fs::path>& sources) {
  if (sources.empty()) return std::nullopt;
  return path_parent(sources.front());
}

// Only reads the disk. An item present at the target alone is moved back, and one present at the
// source alone is skipped. If it is at both places or at neither, the whole undo is refused, so
// one bad item among ten means that none is queued.
std::expected<MoveBackJob, std::string> moved_items_current_paths(const journal_action::Move& move) {
  MoveBackJob job;
  for (const auto& item : move.moved) {
    const bool at_target = present(item.target);
    const bool at_source = present(item.source);
    if (!at_target && at_source) continue;  // already back (an earlier, partial undo)
    if (!at_target)
      return std::unexpected(fmt::format("{}{}", quoted(item.target),
                                         tr(" no longer exists at destination: undo refused",
                                             " n'existe plus a destination : annulation refusee")));
    if (at_source)
      return std::unexpected(fmt::format("{}{}", quoted(item.source),
                                         tr(" already exists: undo refused to avoid overwriting it",
                                             " existe deja : annulation refusee pour ne pas l'ecraser")));
    job.items.push_back(item);
  }
  for (const auto& folder : move.created_folders) {
    std::error_code ec;
    // A created folder that is gone is left out without refusing the undo. The status is that of
    // the path itself, so a symlink now standing there is not taken for the folder.
    if (fs::is_directory(fs::symlink_status(folder.target, ec))) job.folders.push_back(folder);
  }
  return job;
}

UndoResult undo_most_recent(Journal& journal, OperationsQueue& queue, const UndoContext& context) {
  if (auto id = next_undo_entry(journal)) return undo_entry(journal, queue, *id, context);
  return {std::string(tr("Nothing to undo.", "Rien a annuler.")), false};
}

UndoResult undo_entry(Journal& journal, OperationsQueue& queue, uint64_t id, const UndoContext& context) {
  JournalEntry* entry = find_journal_entry(journal, id);
  if (!entry || entry->undone || entry->undo_operation) return {};
  if (entry->undo_state != UndoState::Undoable)
    return {fmt::format("{}{}.", tr("Cannot undo: ", "Annulation impossible : "), state_reason(entry->undo_state)),
            false};
  if (auto* move = std::get_if<journal_action::Move>(&entry->action))
    return queue_move_back(*entry, *move, queue, context);
  if (auto* trash = std::get_if<journal_action::Trash>(&entry->action))
    return queue_restore(*entry, *trash, queue, context);
  // The remaining actions run here, before the call returns, without a queue record.
  auto done = undo_journal_entry(entry->action);
  if (done) {
    entry->undone = true;
    entry->undo_error.reset();
    return {std::string(tr("Operation undone.", "Operation annulee.")), true};
  }
  UndoResult r = refuse(*entry, done.error());
  // A batch may have been half put back before the failure.
  r.reload_tabs = std::holds_alternative<journal_action::BatchRename>(entry->action);
  return r;
}

// Returns one status line for each end whose entry is still in the journal; an end without an
// entry is dropped.
std::vector<std::string> settle_undo_jobs(Journal& journal, std::vector<UndoJobEnd> ends) {
  std::vector<std::string> statuses;
  for (auto& end : ends) {
    JournalEntry* entry = find_journal_entry(journal, end.journal_id);
    if (!entry) continue;
    // Cleared whatever the outcome, so that an entry whose job failed can be undone again.
    entry->undo_operation.reset();
    std::set<fs::path> done;
    // Trailing separators are removed on both sides, so /d/a/ and /d/a match.
    for (const auto& p : end.done_items) done.insert(without_trailing_separators(p));
    const auto is_done = [&](const fs::path& p) { return done.contains(without_trailing_separators(p)); };

    size_t remaining = 0;
    bool is_move = false;
    if (auto* move = std::get_if<journal_action::Move>(&entry->action)) {
      is_move = true;
      // Items are matched by target, the place they were moved back from. If three of five were
      // reported done, two stay in the entry and a retry handles just those.
      std::erase_if(move->moved, [&](const MovedItem& item) { return is_done(item.target); });
      remaining = move->moved.size();
    } else if (auto* trash = std::get_if<journal_action::Trash>(&entry->action)) {
      std::erase_if(trash->entries, [&](const quillops::RecycleBinEntry& e) { return is_done(e.path); });
      remaining = trash->entries.size();
    }

    // All three conditions are needed: a job can finish without an error and still leave items it
    // never reported done.
    if (end.outcome == UndoJobEnd::Outcome::Finished && end.errors.empty() && remaining == 0) {
      entry->undone = true;
      entry->undo_error.reset();
      statuses.emplace_back(is_move ? tr("Move undone.", "Deplacement annule.")
                                    : tr("Restored from the Recycle Bin.",
                                          "Restauration depuis la Corbeille terminee."));
    } else {
      std::string reason = job_failure_text(end, remaining);
      statuses.push_back(cannot_undo(reason));
      // The entry stores the bare reason, while the status line carries the "Cannot undo" prefix.
      entry->undo_error = std::move(reason);
    }
  }
  return statuses;
}

}  // namespace quillmoor
