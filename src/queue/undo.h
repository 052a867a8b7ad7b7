// Undo of journal entries: renames and created items at once, moves and
// Recycle Bin deletions through queued jobs whose starters the app supplies.
// An entry counts as undone only once everything is back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queue/journal.h"
#include "queue/operations_queue.h"

namespace quillmoor {

namespace fs = std::filesystem;

// What a move-back worker does, in this order:
// 1. for each item: create the missing parents of `source`, then move
//    `target` to `source` without ever replacing anything there (rename with
//    RENAME_NOREPLACE on one device; across devices copy to a temporary
//    sibling of `source`, fsync, rename it into place without replacing,
//    then delete `target`); send `Progress` with `label` = `target` after
//    each item put back, `ItemError` on `target` for each failure;
// 2. for each folder (the top of a folder tree the move created): recreate under
//    `source` every folder of `target`'s tree that is now empty and remove
//    it from `target`, deepest first; a folder still holding anything stays;
// 3. `Finished`, or `Cancelled` when cancelled between items.
struct MoveBackJob {
  std::vector<MovedItem> items;
  std::vector<MovedItem> folders;
  bool operator==(const MoveBackJob&) const = default;
};

struct UndoContext {
  // Starts the move-back worker above.
  std::function<quillops::OperationHandle(MoveBackJob)> start_move_back;
  // start_restore_operation: `Progress` with `label` = the entry's `path` per entry restored.
  std::function<quillops::OperationHandle(std::vector<quillops::RecycleBinEntry>)> start_restore;
  // path_volume_prefix
  std::function<std::optional<std::string>(const fs::path&)> volume_of;
};

struct UndoResult {
  std::optional<std::string> status;  // for AppState::set_status
  bool reload_tabs = false;           // list every tab, left pane first
};

// Ctrl+Z: the newest entry neither undone nor being undone.
UndoResult undo_most_recent(Journal& journal, OperationsQueue& queue, const UndoContext& context);
UndoResult undo_entry(Journal& journal, OperationsQueue& queue, uint64_t id, const UndoContext& context);

// Carries out the undo of a rename, batch rename, new folder or new file.
std::expected<void, std::string> undo_journal_entry(const JournalAction& action);

// What is still to be moved back, checked against the disk: an item whose
// target is gone but whose source is back is left out; one whose target is
// gone and source missing, or whose source is taken, refuses the undo.
std::expected<MoveBackJob, std::string> moved_items_current_paths(const journal_action::Move& move);
std::optional<fs::path> move_origin_folder(const std::vector<fs::path>& sources);

// Settles the entries whose undo jobs ended: undone when everything came
// back; otherwise the entry keeps what is left to do and the error, for a
// retry. Returns the status texts, in order.
std::vector<std::string> settle_undo_jobs(Journal& journal, std::vector<UndoJobEnd> ends);

}  // namespace quillmoor
