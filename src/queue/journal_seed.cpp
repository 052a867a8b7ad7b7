// Turning a move worker's messages into the exact pairs the move produced.
#include <set>
#include <system_error>

#include "queue/journal.h"
#include "queue/journal_paths.h"

namespace quillmoor {

namespace {
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

std::optional<fs::path> move_default_target(const seed::Move& move, const fs::path& source) {
  for (const auto& top : move.sources) {
    const fs::path name = path_file_name(top);
    if (name.empty()) continue;  // the worker leaves such sources out
    auto rest = relative_within(source, top);
    if (!rest) continue;
    fs::path target = move.destination / name;
    if (!rest->empty()) target /= *rest;
    return target;
  }
  return std::nullopt;
}

void note_move_started(seed::Move& move) {
  move.preexisting_targets.clear();
  for (const auto& top : move.sources) {
    const fs::path name = path_file_name(top);
    if (name.empty()) continue;
    if (exists_no_follow(move.destination / name)) move.preexisting_targets.push_back(move.destination / name);
  }
}

void note_move_conflict(seed::Move& move, const fs::path& conflict_path) {
  // A conflict on a name the user chose belongs to the same file; any other
  // conflict starts a new file.
  for (const auto& [from, to] : move.renamed_targets)
    if (to == conflict_path) return;
  move.renamed_targets.clear();
}

void note_move_renamed(seed::Move& move, const fs::path& conflict_path, const std::string& new_name) {
  // The worker replaces the final component of the target by the new name.
  move.renamed_targets[conflict_path] = fs::path(conflict_path).replace_filename(new_name);
}

void note_move_progress(seed::Move& move, const fs::path& moved_source) {
  auto target = move_default_target(move, moved_source);
  if (!target) {
    move.renamed_targets.clear();
    return;  // not one of ours: never moved back
  }
  for (size_t guard = 0; guard <= move.renamed_targets.size(); ++guard) {
    auto it = move.renamed_targets.find(*target);
    if (it == move.renamed_targets.end()) break;
    *target = it->second;
  }
  move.renamed_targets.clear();
  move.moved.push_back(MovedItem{moved_source, std::move(*target)});
}

void note_move_finished(seed::Move& move) {
  // A later file may have replaced an earlier one at the same target (the
  // user chose Replace): only the last one is there to move back.
  std::set<fs::path> seen;
  std::vector<MovedItem> kept;
  for (auto it = move.moved.rbegin(); it != move.moved.rend(); ++it)
    if (seen.insert(without_trailing_separators(it->target)).second) kept.push_back(std::move(*it));
  move.moved.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));

  move.created_folders.clear();
  for (const auto& top : move.sources) {
    const fs::path name = path_file_name(top);
    if (name.empty()) continue;
    const fs::path target = move.destination / name;
    bool preexisting = false;
    for (const auto& p : move.preexisting_targets) preexisting = preexisting || same_path(p, target);
    if (preexisting) continue;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec))) move.created_folders.push_back({top, target});
  }
}

}  // namespace quillmoor
