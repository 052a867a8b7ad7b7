// The undo done at once on the interface thread: renames, batch renames,
// created files and folders. Every check refuses rather than overwrite or
// lose what the user did since, and the renames themselves never replace.
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "queue/journal_paths.h"
#include "queue/queue_text.h"
#include "queue/undo.h"
#include "quillops/rename_noreplace.h"

namespace quillmoor {

namespace {

using Result = std::expected<void, std::string>;


// "Can be read", links followed.
bool readable(const fs::path& p) {
  // Since status() follows links, a dangling link counts as absent. Errors go to `ec` instead of
  // being thrown.
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// Returned as std::unexpected so that a check can hand it straight back as its own Result.
std::unexpected<std::string> no_longer_exists(const fs::path& p) {
  return std::unexpected(fmt::format("{}{}", quoted(p),
                                     tr(" no longer exists: undo not possible",
                                         " n'existe plus : annulation impossible")));
}

Result undo_rename(const journal_action::Rename& r) {
  if (!readable(r.to)) return no_longer_exists(r.to);
  if (readable(r.from))
    return std::unexpected(fmt::format("{}{}", quoted(r.from),
                                       tr(" already exists: undo refused to avoid overwriting it",
                                           " existe deja : annulation refusee pour ne pas l'ecraser")));
  // The check above gives the worded refusal; this call still refuses if `from` was taken in
  // between.
  if (auto ec = quillops::rename_no_replace(r.to, r.from)) return std::unexpected(ec.message());
  return {};
}

Result undo_new_folder(const journal_action::NewFolder& f) {
  if (!readable(f.path)) return no_longer_exists(f.path);
  std::error_code ec;
  // A link that now stands in its place is not the folder that was made.
  if (!fs::is_directory(fs::symlink_status(f.path, ec)))
    return std::unexpected(fmt::format("{}{}", quoted(f.path),
                                       tr(" is no longer a folder: undo refused",
                                           " n'est plus un dossier : annulation refusee")));
  // remove() returns false without an error when the folder vanished after the first check, so
  // both outcomes are tested.
  if (!fs::remove(f.path, ec) || ec)  // rmdir: only an empty folder goes
    return std::unexpected(fmt::format("{}{}", quoted(f.path),
                                       tr(" is no longer empty (items were added since): undo refused",
                                           " n'est plus vide (des elements y ont ete ajoutes depuis) : "
                                           "annulation refusee")));
  return {};
}

Result undo_new_file(const journal_action::NewFile& f) {
  if (!readable(f.path)) return no_longer_exists(f.path);
  std::error_code ec;
  // symlink_status keeps a link to some empty file from passing as the created one. The size is
  // asked only of a regular file, and `ec` is read last because file_size sets it. A single byte
  // written since gives size 1 and refuses the undo.
  const bool plain_empty = fs::is_regular_file(fs::symlink_status(f.path, ec)) && fs::file_size(f.path, ec) == 0 && !ec;
  if (!plain_empty)
    return std::unexpected(fmt::format("{}{}", quoted(f.path),
                                       tr(" was modified since it was created: undo refused",
                                           " a ete modifie depuis sa creation : annulation refusee")));
  // With no error code set, false means the file was already gone, which has no system message to
  // show.
  if (!fs::remove(f.path, ec) || ec) return std::unexpected(ec ? ec.message() : std::string("?"));
  return {};
}

// Parks `to` under a free temporary name beside it.
std::expected<fs::path, std::error_code> park(const fs::path& to, size_t index) {
  // Staying in the item's own folder keeps the rename within one directory.
  const fs::path folder = to.parent_path();
  // The rename itself claims the name, so no separate test for a free one is needed. Index 2 tries
  // .quillmoor_undo_tmp_2, then .quillmoor_undo_tmp_2_1, and so on up to _2_999.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = fmt::format(".quillmoor_undo_tmp_{}", index);
    if (attempt > 0) name += fmt::format("_{}", attempt);  // one left by an earlier failed undo
    const fs::path temp = folder / name;
    const auto ec = quillops::rename_no_replace(to, temp);
    if (!ec) return temp;
    // Only a taken name is worth another attempt; other errors are returned at once.
    if (ec != std::errc::file_exists) return std::unexpected(ec);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Works in two passes because old and new names may overlap. After a swap with pairs (a, b) and
// (b, a), renaming b straight back to a would meet the existing a; parking both items first frees
// both names.
Result undo_batch_rename(const journal_action::BatchRename& b) {
  std::set<fs::path> current;
  // The names the batch occupies now, without trailing separators so that "dir/" and "dir" compare
  // equal.
  for (const auto& [from, to] : b.pairs) current.insert(without_trailing_separators(to));
  // All pairs are checked before the first rename, so a refusal here leaves the disk untouched.
  for (const auto& [from, to] : b.pairs) {
    if (!readable(to)) return no_longer_exists(to);
    // An occupied old name is acceptable when it is the item's own current name or one that
    // another pair vacates. For 1 to 2 and 2 to 3, the old name 2 exists but is in `current`.
    if (readable(from) && !same_path(from, to) && !current.contains(without_trailing_separators(from)))
      return std::unexpected(fmt::format("{}{}", quoted(from),
                                         tr(" already exists: undo refused", " existe deja : annulation refusee")));
  }
  std::vector<fs::path> parked;
  parked.reserve(b.pairs.size());
  for (size_t i = 0; i < b.pairs.size(); ++i) {
    // The index keeps temporary names distinct within the batch, and parked[i] stays matched to
    // pairs[i] for the second pass.
    auto temp = park(b.pairs[i].second, i);
    if (!temp) return std::unexpected(fmt::format("{} : {}", lossy_text(b.pairs[i].second), temp.error().message()));
    parked.push_back(std::move(*temp));
  }
  for (size_t i = 0; i < b.pairs.size(); ++i) {
    if (auto ec = quillops::rename_no_replace(parked[i], b.pairs[i].first))
      return std::unexpected(fmt::format("{} : {}", lossy_text(b.pairs[i].first), ec.message()));
  }
  return {};
}

}  // namespace

// Dispatches on the action's type. Moves and deletions are answered with an error text because
// their undo runs as a queued job, not here.
std::expected<void, std::string> undo_journal_entry(const JournalAction& action) {
  using namespace journal_action;
  if (auto* r = std::get_if<Rename>(&action)) return undo_rename(*r);
  if (auto* b = std::get_if<BatchRename>(&action)) return undo_batch_rename(*b);
  if (auto* f = std::get_if<NewFolder>(&action)) return undo_new_folder(*f);
  if (auto* f = std::get_if<NewFile>(&action)) return undo_new_file(*f);
  if (std::holds_alternative<Move>(action) || std::holds_alternative<Trash>(action))
    return std::unexpected(std::string(
        tr("asynchronous undo, see the operation queue", "annulation asynchrone, voir la file d'operations")));
  return std::unexpected(
      std::string(tr("this operation cannot be undone", "cette operation ne peut pas etre annulee")));
}

}  // namespace quillmoor
