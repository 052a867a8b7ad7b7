// The operations journal: one record per completed local change, the undo
// data a queued job carries until it finishes, and the texts of both.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillops/operation.h"

namespace quillmoor {

namespace fs = std::filesystem;

using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;

// One file a move put somewhere: where it came from and where it went.
struct MovedItem {
  fs::path source;
  fs::path target;
  bool operator==(const MovedItem&) const = default;
};

namespace journal_action {
struct Rename {
  fs::path from, to;
  bool operator==(const Rename&) const = default;
};
struct BatchRename {
  std::vector<std::pair<fs::path, fs::path>> pairs;  // (old, new) in the order applied
  bool operator==(const BatchRename&) const = default;
};
struct NewFolder {
  fs::path path;
  bool operator==(const NewFolder&) const = default;
};
struct NewFile {
  fs::path path;
  bool operator==(const NewFile&) const = default;
};
struct Move {
  std::vector<fs::path> sources;  // as the move job received them
  fs::path destination;
  // Exactly what the move did, so undo never touches what it did not move:
  // every file it moved, and the top of every folder tree it created (at
  // the top level, or inside a folder it merged into).
  std::vector<MovedItem> moved;
  std::vector<MovedItem> created_folders;
  bool operator==(const Move&) const = default;
};
struct Copy {
  bool operator==(const Copy&) const = default;
};
struct Trash {
  std::vector<quillops::RecycleBinEntry> entries;
  bool operator==(const Trash&) const = default;
};
struct PermanentDelete {
  bool operator==(const PermanentDelete&) const = default;
};
}  // namespace journal_action

// The order of the variants indexes the journal panel's icons.
using JournalAction =
    std::variant<journal_action::Rename, journal_action::BatchRename, journal_action::NewFolder,
                 journal_action::NewFile, journal_action::Move, journal_action::Copy,
                 journal_action::Trash, journal_action::PermanentDelete>;

enum class UndoState : uint8_t { Undoable = 0, NothingToUndo = 1, ErrorsOccurred = 2, Irreversible = 3 };

struct JournalEntry {
  std::string description;  // built once, in the language of the moment
  std::string detail;
  JournalAction action;
  Instant created{};
  uint64_t id = 0;
  bool undone = false;
  UndoState undo_state = UndoState::Undoable;
  // Queue id of the undo job in flight. The entry becomes undone only when
  // that job has put everything back.
  std::optional<uint64_t> undo_operation;
  // Why the last undo attempt failed; the entry stays retryable.
  std::optional<std::string> undo_error;
};

namespace seed {
struct Move {
  Move() = default;
  Move(std::vector<fs::path> sources_, fs::path destination_)
      : sources(std::move(sources_)), destination(std::move(destination_)) {}

  std::vector<fs::path> sources;
  fs::path destination;
  // Filled by the queue while the job runs (see note_move_*).
  std::vector<MovedItem> moved;
  std::map<fs::path, fs::path> renamed_targets;  // conflict path -> name the user chose, current file only
  std::vector<fs::path> preexisting_targets;     // top-level targets already there at start
  // Inside the folders merged into: source folders whose target was missing at start.
  std::vector<MovedItem> missing_folders;
  std::vector<MovedItem> created_folders;
};
struct Copy {
  std::vector<fs::path> sources;
  fs::path destination;
};
struct Delete {
  bool permanent = false;
  std::vector<fs::path> paths;
};
}  // namespace seed

using UndoSeed = std::variant<seed::Move, seed::Copy, seed::Delete>;

// How the queue turns a move worker's messages into exact (source, target)
// pairs. The worker moves file by file and reports `Progress` with `label` =
// the source it just moved; the target is the destination joined with the
// source's path below its top-level source, unless the user answered the
// file's `Conflict` with `Rename`.
// Reads which top-level targets exist and, below the folders that will be
// merged into, which folders are missing (walking only where both trees
// have the folder).
void note_move_started(seed::Move& move);
void note_move_conflict(seed::Move& move, const fs::path& conflict_path);
void note_move_renamed(seed::Move& move, const fs::path& conflict_path, const std::string& new_name);
void note_move_progress(seed::Move& move, const fs::path& moved_source);
void note_move_finished(seed::Move& move);  // reads which of those folders it created
std::optional<fs::path> move_default_target(const seed::Move& move, const fs::path& source);

// A seed taken out of a record whose job sent `Finished`.
struct FinishedJob {
  UndoSeed seed;
  uint64_t done = 0;
  bool no_errors = true;
  std::vector<quillops::RecycleBinEntry> recycle_entries;
};

struct Journal {
  std::vector<JournalEntry> entries;  // creation order, never trimmed
  uint64_t next_journal_id = 1;
};

uint64_t take_journal_id(Journal& journal);
void push_journal_entry(Journal& journal, JournalEntry entry);
// The entries of the jobs that finished in one drain, in that order.
void record_finished_jobs(Journal& journal, std::vector<FinishedJob> jobs);
JournalEntry journal_entry_from_finished(uint64_t id, FinishedJob job);
JournalEntry* find_journal_entry(Journal& journal, uint64_t id);
// Newest entry neither undone nor being undone, whatever its undo state.
std::optional<uint64_t> next_undo_entry(const Journal& journal);

JournalEntry journal_entry_delete(uint64_t id, const std::vector<fs::path>& paths, bool permanent,
                                  uint64_t done, bool no_errors,
                                  std::vector<quillops::RecycleBinEntry> recycle_entries);
JournalEntry journal_entry_copy(uint64_t id, const std::vector<fs::path>& sources,
                                const fs::path& destination, uint64_t done);
JournalEntry journal_entry_move(uint64_t id, const std::vector<fs::path>& sources,
                                const fs::path& destination, std::vector<MovedItem> moved,
                                std::vector<MovedItem> created_folders, uint64_t done, bool no_errors);
JournalEntry journal_entry_rename(uint64_t id, const fs::path& from, const fs::path& to);
JournalEntry journal_entry_batch_rename(uint64_t id,
                                        const std::vector<std::pair<fs::path, fs::path>>& pairs);
JournalEntry journal_entry_new_file(uint64_t id, const fs::path& path);
JournalEntry journal_entry_new_folder(uint64_t id, const fs::path& path);

std::string journal_detail_folder(const std::vector<fs::path>& paths);
std::string journal_transfer_detail(const std::vector<fs::path>& sources, const fs::path& destination);
std::string relative_age_text(uint64_t seconds);
// Whole seconds since the entry was made; 0 when `now` reads earlier.
uint64_t journal_entry_age_seconds(const JournalEntry& entry, Instant now);
std::string_view journal_action_icon(const JournalAction& action);

}  // namespace quillmoor
