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

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Source folder -> target folder that both exist: each subfolder of the
// source whose target is missing will be created by the move; one whose
// target is a folder already is merged into in turn.
void note_missing_folders(const fs::path& source, const fs::path& target, std::vector<MovedItem>& missing) {
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const fs::path sub_target = target / it->path().filename();
    if (!exists_no_follow(sub_target)) missing.push_back({it->path(), sub_target});
    else if (is_real_folder(sub_target)) note_missing_folders(it->path(), sub_target, missing);
  }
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
  move.missing_folders.clear();
  for (const auto& top : move.sources) {
    const fs::path name = path_file_name(top);
    if (name.empty()) continue;
    const fs::path target = move.destination / name;
    if (!exists_no_follow(target)) continue;
    move.preexisting_targets.push_back(target);
    if (is_real_folder(top) && is_real_folder(target)) note_missing_folders(top, target, move.missing_folders);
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
    if (is_real_folder(target)) move.created_folders.push_back({top, target});
  }
  for (auto& folder : move.missing_folders)
    if (is_real_folder(folder.target)) move.created_folders.push_back(std::move(folder));
  move.missing_folders.clear();
}

}  // namespace quillmoor
