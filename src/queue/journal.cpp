/*
 * Keeps the list of file operations and works out which of them can be undone.
 * record_finished_jobs takes an id for each job, lets journal_entry_from_finished pick the builder
 * for its kind and appends the result, so the newest entry stands last. The builders all end in
 * make_entry, with an undo state fixed by the kind of operation and, for deletes and moves, by its
 * outcome. Nothing here performs an undo: the entry's action only carries the data for one. The
 * remaining functions turn entries into display text and icon names.
 */
#include "queue/journal.h"

#include <fmt/format.h>

#include "queue/journal_paths.h"
#include "queue/queue_text.h"

namespace quillmoor {

namespace {
constexpr std::string_view kArrow = " \u2192 ";

JournalEntry make_entry(uint64_t id, std::string description, std::string detail, JournalAction action,
                        UndoState state) {
  JournalEntry e;
  e.description = std::move(description);
  e.detail = std::move(detail);
  e.action = std::move(action);
  // Stamped when the entry is built, so the age shown counts from the recording of the operation,
  // not from its start.
  e.created = MonoClock::now();
  e.id = id;
  e.undo_state = state;
  return e;
}

std::string elements(std::string_view en, std::string_view fr, uint64_t n) {
  return fmt::format("{}{} element(s)", tr(en, fr), n);
}

// For display only: the lossy text may not lead back to the file, which is why the actions keep
// the real paths.
std::string name_text(const fs::path& p) { return lossy_text(path_file_name(p)); }
}  // namespace

uint64_t take_journal_id(Journal& journal) { return journal.next_journal_id++; }

void push_journal_entry(Journal& journal, JournalEntry entry) { journal.entries.push_back(std::move(entry)); }

JournalEntry journal_entry_from_finished(uint64_t id, FinishedJob job) {
  // The job is held by value, so its lists can be moved out of the seed. The last branch takes
  // every kind that is neither Delete nor Copy: a new seed type needs a branch of its own before
  // it.
  return std::visit(
      [&](auto&& s) -> JournalEntry {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, seed::Delete>)
          return journal_entry_delete(id, s.paths, s.permanent, job.done, job.no_errors,
                                      std::move(job.recycle_entries));
        else if constexpr (std::is_same_v<T, seed::Copy>)
          return journal_entry_copy(id, s.sources, s.destination, job.done);
        else
          return journal_entry_move(id, s.sources, s.destination, std::move(s.moved),
                                    std::move(s.created_folders), job.done, job.no_errors);
      },
      job.seed);
}

void record_finished_jobs(Journal& journal, std::vector<FinishedJob> jobs) {
  for (auto& job : jobs) {
    // The id is taken before the entry is built, so ids follow the order of the jobs.
    const uint64_t id = take_journal_id(journal);
    push_journal_entry(journal, journal_entry_from_finished(id, std::move(job)));
  }
}

// The pointer refers to the element inside the journal, so it must not outlive that entry; null
// when no entry has the id.
JournalEntry* find_journal_entry(Journal& journal, uint64_t id) {
  for (auto& e : journal.entries)
    if (e.id == id) return &e;
  return nullptr;
}

std::optional<uint64_t> next_undo_entry(const Journal& journal) {
  // Walks back from the newest entry. The undo state plays no part in the choice, so the id can
  // belong to an entry whose state is not Undoable.
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it)
    if (!it->undone && !it->undo_operation) return it->id;
  return std::nullopt;
}

JournalEntry journal_entry_delete(uint64_t id, const std::vector<fs::path>& paths, bool permanent,
                                  uint64_t done, bool no_errors,
                                  std::vector<quillops::RecycleBinEntry> recycle_entries) {
  if (permanent)
    return make_entry(id, elements("Permanent deletion \u00b7 ", "Suppression definitive \u00b7 ", done),
                      journal_detail_folder(paths), journal_action::PermanentDelete{},
                      UndoState::Irreversible);
  // Undoable needs both a run without errors and at least one recycle entry to restore from; a
  // clean run that brought back no entries counts as ErrorsOccurred too.
  const UndoState state =
      no_errors && !recycle_entries.empty() ? UndoState::Undoable : UndoState::ErrorsOccurred;
  return make_entry(id, elements("Recycle Bin \u00b7 ", "Corbeille \u00b7 ", done),
                    journal_detail_folder(paths), journal_action::Trash{std::move(recycle_entries)}, state);
}

JournalEntry journal_entry_copy(uint64_t id, const std::vector<fs::path>& sources,
                                const fs::path& destination, uint64_t done) {
  // The action holds no paths: the sources and the destination survive only in the detail text.
  return make_entry(id, elements("Copy \u00b7 ", "Copier \u00b7 ", done),
                    journal_transfer_detail(sources, destination), journal_action::Copy{},
                    UndoState::NothingToUndo);
}

JournalEntry journal_entry_move(uint64_t id, const std::vector<fs::path>& sources,
                                const fs::path& destination, std::vector<MovedItem> moved,
                                std::vector<MovedItem> created_folders, uint64_t done, bool no_errors) {
  // A clean move that put nothing anywhere (every file skipped) leaves
  // nothing to take back.
  UndoState state = UndoState::ErrorsOccurred;
  // Either list alone makes the move Undoable: one that only created folders still has those to
  // take back. With errors the state stays ErrorsOccurred, whatever was moved.
  if (no_errors)
    state = moved.empty() && created_folders.empty() ? UndoState::NothingToUndo : UndoState::Undoable;
  return make_entry(id, elements("Move \u00b7 ", "Deplacer \u00b7 ", done),
                    journal_transfer_detail(sources, destination),
                    journal_action::Move{sources, destination, std::move(moved), std::move(created_folders)},
                    state);
}

JournalEntry journal_entry_rename(uint64_t id, const fs::path& from, const fs::path& to) {
  // The detail shows bare file names; the full paths are in the action.
  return make_entry(id, std::string(tr("Rename", "Renommage")),
                    fmt::format("{}{}{}", name_text(from), kArrow, name_text(to)),
                    journal_action::Rename{from, to}, UndoState::Undoable);
}

JournalEntry journal_entry_batch_rename(uint64_t id,
                                        const std::vector<std::pair<fs::path, fs::path>>& pairs) {
  const size_t count = pairs.size();
  std::string detail;
  if (!pairs.empty()) {
    detail = fmt::format("{}{}{}", name_text(pairs.front().first), kArrow, name_text(pairs.front().second));
    // The first pair stands for the whole batch: three pairs give its two names and then " (+2
    // more)".
    if (count > 1) detail += fmt::format(" (+{}{}", count - 1, tr(" more)", " autres)"));
  }
  return make_entry(id,
                    fmt::format("{}{}{}", tr("Batch rename \u00b7 ", "Renommage par lot \u00b7 "), count,
                                tr(" file(s)", " fichier(s)")),
                    std::move(detail), journal_action::BatchRename{pairs}, UndoState::Undoable);
}

JournalEntry journal_entry_new_file(uint64_t id, const fs::path& path) {
  return make_entry(id, std::string(tr("New file", "Nouveau fichier")), lossy_text(path),
                    journal_action::NewFile{path}, UndoState::Undoable);
}

JournalEntry journal_entry_new_folder(uint64_t id, const fs::path& path) {
  return make_entry(id, std::string(tr("New folder", "Nouveau dossier")), lossy_text(path),
                    journal_action::NewFolder{path}, UndoState::Undoable);
}

std::string journal_detail_folder(const std::vector<fs::path>& paths) {
  std::optional<fs::path> reference;
  for (const auto& p : paths) {
    auto parent = path_parent(p);
    // A path without a parent has no say; when no path has one, the result is an empty string.
    if (!parent) continue;
    if (!reference) {
      reference = std::move(parent);
    } else if (!same_path(*parent, *reference)) {
      // Each parent is compared with the first one found, so a single mismatch settles the answer.
      return std::string(tr("multiple folders", "plusieurs dossiers"));
    }
  }
  return reference ? lossy_text(*reference) : std::string();
}

std::string journal_transfer_detail(const std::vector<fs::path>& sources, const fs::path& destination) {
  if (sources.empty()) return {};
  // Unlike a rename, this shows the whole path of the first source and of the destination; the
  // others are only counted, so four sources end in " (+3 more)".
  std::string text = fmt::format("{}{}{}", lossy_text(sources.front()), kArrow, lossy_text(destination));
  if (sources.size() > 1) text += fmt::format(" (+{}{}", sources.size() - 1, tr(" more)", " autres)"));
  return text;
}

std::string relative_age_text(uint64_t s) {
  uint64_t n = s;
  std::string_view en = "s", fr = "s";
  // The largest unit that fits wins and the division drops the rest: 7199 s gives 7199 / 3600 = 1,
  // "1 h ago", and 59 stays in seconds.
  if (s >= 86400) { n = s / 86400; en = "d"; fr = "j"; }
  else if (s >= 3600) { n = s / 3600; en = fr = "h"; }
  else if (s >= 60) { n = s / 60; en = fr = "min"; }
  if (english()) return fmt::format("{} {} ago", n, en);
  return fmt::format("il y a {} {}", n, fr);
}

uint64_t journal_entry_age_seconds(const JournalEntry& entry, Instant now) {
  // An entry can be newer than a `now` read earlier; the negative difference would turn into a
  // huge unsigned number.
  if (now <= entry.created) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - entry.created).count());
}

std::string_view journal_action_icon(const JournalAction& action) {
  static constexpr std::string_view icons[] = {"pencil", "pencil-ruler", "folder-plus", "file-plus",
                                               "scissors", "copy", "trash-2", "shield-x"};
  // The table is indexed by the position of the alternative in JournalAction: a change to the
  // order or number of alternatives there must be made here too.
  return icons[action.index()];
}

}  // namespace quillmoor
