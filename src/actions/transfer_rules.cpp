/*
 * Decides what copying or moving the selection of one tab to another means, and queues the
 * matching job. decide_transfer only reads the tabs and returns a decision: nothing, a refusal
 * with its text, or the data of a local transfer, extraction, download or upload.
 * copy_or_move_to_other_pane reports the refusal or passes the data to one of the enqueue
 * functions. Each of those gives the queue a label, the volumes concerned and a closure that
 * starts the work later, so the closure must own all that it uses.
 */
#include "actions/transfer_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "archive/archive_browse.h"
#include "entries/paths.h"
#include "actions/batch_rename.h"
#include "actions/dialogs.h"
#include "actions/file_actions.h"
#include "text/lang.h"
#include "quillops/operation.h"
#include "quillops/transfer.h"

namespace quillmoor {
namespace {

enum class Kind { Local, Archive, Server };

// A server tab is recognised before an archive tab, the same order as tab_location uses for
// opening entries.
Kind kind_of(const Tab& tab) {
  if (tab.remote) return Kind::Server;
  if (tab.archive) return Kind::Archive;
  return Kind::Local;
}

std::string direct_copy_text() {
  return tr("Direct copy between two remote or archive locations is not supported. Go through a local folder.",
            "Copie directe entre deux emplacements distants ou archives non prise en charge. Passez par un dossier "
            "local.");
}
std::string move_text() {
  return tr("Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately.",
            "Deplacement non pris en charge entre local et distant/archive. Utilisez Copier (F5) puis supprimez la "
            "source separement.");
}
std::string into_archive_text() {
  return tr("Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive.",
            "Impossible de copier dans une archive (navigation en lecture seule). Utilisez \"Compresser\" pour creer "
            "une archive.");
}
std::string same_text() {
  return tr("Source and destination are the same. Change the other pane's folder.",
            "La source et la destination sont identiques. Changez le dossier de l'autre panneau.");
}
std::string into_itself_text() {
  return tr("Cannot copy or move a folder into itself.", "Impossible de copier ou deplacer un dossier dans lui-meme.");
}

}  // namespace

std::string not_allowed_title() { return tr("Action not allowed", "Action impossible"); }
std::string local_only_text() {
  return tr("This action works on local folders only.", "Cette action ne fonctionne que dans un dossier local.");
}

// Both paths go through batch_rename_entry_path first, so two spellings that it maps to one path
// count as the same folder. path_within prepares its paths in the same way.
bool same_folder(const fs::path& a, const fs::path& b) {
  return batch_rename_entry_path(a) == batch_rename_entry_path(b);
}

// Compares whole path components, not text: a component "bc" does not match "b", though a plain
// prefix test would accept it. A path is within itself, and an inner path that ends before the
// outer one is not within it.
bool path_within(const fs::path& inner, const fs::path& outer) {
  const fs::path in = batch_rename_entry_path(inner), out = batch_rename_entry_path(outer);
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

// Paths without a volume prefix add nothing. Sorting has to come before std::unique, which drops
// only adjacent repeats: A, B, A with an extra B ends as A, B.
std::vector<std::string> volume_list(const std::vector<fs::path>& paths, const std::optional<fs::path>& extra) {
  std::vector<std::string> volumes;
  for (const fs::path& p : paths)
    if (auto v = quillops::path_volume_prefix(p)) volumes.push_back(std::move(*v));
  if (extra)
    if (auto v = quillops::path_volume_prefix(*extra)) volumes.push_back(std::move(*v));
  std::sort(volumes.begin(), volumes.end());
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  return volumes;
}

// The order of the checks decides which message the user sees. An empty selection comes first and
// yields Nothing, so it is not refused even when both panes show the same folder.
TransferDecision decide_transfer(const Tab& source, const Tab& destination, bool is_move) {
  std::vector<fs::path> sources = source.selected_paths();
  if (sources.empty()) return transfer::Nothing{};
  if (same_folder(source.path, destination.path)) return transfer::Refuse{same_text()};
  const Kind from = kind_of(source), to = kind_of(destination);
  if (from != Kind::Local) {
    // Tested before is_move, so a move between two servers gets the text about direct copies, not
    // the one about moves.
    if (to != Kind::Local) return transfer::Refuse{direct_copy_text()};
    if (is_move) return transfer::Refuse{move_text()};
    // The selection holds only paths, while the jobs also need sizes and folder flags, so the
    // listing rows are looked up. The jobs therefore follow the order of the listing, and the
    // parent row is left out. The pointers refer into source.entries and are used up before
    // returning.
    std::vector<const FileEntry*> rows;
    for (const FileEntry& e : source.entries)
      if (!e.is_parent && std::find(sources.begin(), sources.end(), e.path) != sources.end()) rows.push_back(&e);
    if (from == Kind::Server) {
      transfer::Download job{source.remote->connection.clone(), {}, destination.path};
      for (const FileEntry* e : rows) {
        // The server path's last piece: a tab path's separators are not the local ones.
        std::string server_path = source.remote->remote_path(e->path);
        // For "/srv/docs/a.txt" the last slash is at 9, so the name starts at 10. Without a slash,
        // npos + 1 wraps to 0 and the whole path is the name. It must be taken before server_path
        // is moved into the item.
        std::string name = server_path.substr(server_path.rfind('/') + 1);
        job.items.push_back({std::move(server_path), std::move(name), e->size, e->is_dir});
      }
      return job;
    }
    std::vector<SelectedArchiveRow> selected;
    for (const FileEntry* e : rows)
      // The row's own name, split as a tab path: '\' separates inside an archive.
      selected.push_back({archive_entry_name(*source.archive, e->path), path_last_component(e->path).value_or(""),
                          e->is_dir});
    // The destination goes in twice: the plan uses it to build the items, and the job keeps it for
    // the volumes and label that enqueue_extraction makes.
    return transfer::Extract{source.archive->archive_path,
                             plan_archive_extraction(*source.archive, selected, destination.path), destination.path};
  }
  // The source is local from here on. Archives are refused before is_move is looked at, so a move
  // into one gets the read-only text.
  if (to == Kind::Archive) return transfer::Refuse{into_archive_text()};
  if (to == Kind::Server) {
    if (is_move) return transfer::Refuse{move_text()};
    return transfer::Upload{destination.remote->connection.clone(), std::move(sources),
                            destination.remote->remote_path(destination.path)};
  }
  // A folder copied or moved into itself or below itself would never end.
  for (const fs::path& s : sources)
    if (path_within(destination.path, s)) return transfer::Refuse{into_itself_text()};
  // The sources are moved out only now, after the loop above has read them all.
  return transfer::Local{is_move, std::move(sources), destination.path};
}

uint64_t enqueue_local_transfer(OperationsQueue& queue, bool is_move, std::vector<fs::path> sources,
                                fs::path destination, bool verify_after_copy) {
  // The volumes, label and undo seed are built while sources and destination are still whole,
  // because the closure below takes both by move.
  std::vector<std::string> volumes = volume_list(sources, destination);
  std::string label = fmt::format("{}{}{}", is_move ? tr("Move", "Deplacer") : tr("Copy", "Copier"),
                                  tr(" to ", " vers "), path_display_text(destination));
  UndoSeed seed_value = is_move ? UndoSeed{seed::Move(sources, destination)}
                                : UndoSeed{seed::Copy{sources, destination}};
  // Verification applies to copies alone: a move passes false even when verify_after_copy is set.
  const bool verify = !is_move && verify_after_copy;
  // The closure is mutable because it moves its captures into the operation. It can start the
  // transfer only once, as a second call would find them already moved from.
  return enqueue_operation(queue, is_move ? OperationKind::Move : OperationKind::Copy, std::move(label),
                           std::move(volumes), std::move(seed_value),
                           [is_move, sources = std::move(sources), destination = std::move(destination), verify]() mutable {
                             return quillops::start_transfer_operation(is_move, std::move(sources),
                                                                       std::move(destination), verify);
                           });
}

uint64_t enqueue_extraction(OperationsQueue& queue, transfer::Extract job) {
  // Volumes and label read the job before its archive and items are moved into the closure. No
  // undo seed is given, unlike for a local transfer.
  std::vector<std::string> volumes = volume_list({job.archive}, job.destination);
  std::string label = fmt::format("{}{}", tr("Extract to ", "Extraire vers "), path_display_text(job.destination));
  return enqueue_operation(queue, OperationKind::Extract, std::move(label), std::move(volumes), std::nullopt,
                           [archive = std::move(job.archive), items = std::move(job.items)]() mutable {
                             return start_extract_selected(std::move(archive), std::move(items));
                           });
}

uint64_t enqueue_download(OperationsQueue& queue, const transfer::Download& job, bool verify) {
  const std::string url = remote_display_url(job.connection);
  // The server's display URL is both the end of the label and the only volume listed; the local
  // destination is not among the volumes. The closure gets its own clone of the connection and
  // copies of the items, so the job stays usable by the caller.
  return enqueue_operation(queue, OperationKind::Download, tr("Receive from ", "Recevoir depuis ") + url, {url},
                           std::nullopt,
                           [connection = job.connection.clone(), items = job.items, destination = job.destination,
                            verify]() mutable {
                             return start_remote_download(std::move(connection), std::move(items),
                                                          std::move(destination), verify);
                           });
}

uint64_t enqueue_upload(OperationsQueue& queue, const transfer::Upload& job) {
  const std::string url = remote_display_url(job.connection);
  // Built like the download, with the server URL as the only volume and no undo seed, but the
  // upload takes no verify setting.
  return enqueue_operation(queue, OperationKind::Upload, tr("Send to ", "Envoyer vers ") + url, {url},
                           std::nullopt,
                           [connection = job.connection.clone(), sources = job.sources,
                            folder = job.server_folder]() mutable {
                             return start_remote_upload(std::move(connection), std::move(sources), std::move(folder));
                           });
}

// Nothing matches none of the branches, so an empty selection ends without a message or a queued
// job. The caller learns what happened from the returned decision.
TransferDecision copy_or_move_to_other_pane(const Tab& source, const Tab& destination, bool is_move,
                                            OperationsQueue& queue, bool verify_after_copy, FileActionSink& sink) {
  TransferDecision decision = decide_transfer(source, destination, is_move);
  if (auto* refuse = std::get_if<transfer::Refuse>(&decision)) {
    sink.report_error(not_allowed_title(), refuse->text);
  } else if (auto* local = std::get_if<transfer::Local>(&decision)) {
    // The fields are passed without std::move, so the enqueue function consumes copies and the
    // decision returned at the end is still complete. The extraction job is copied for the same
    // reason.
    enqueue_local_transfer(queue, local->is_move, local->sources, local->destination, verify_after_copy);
  } else if (auto* extract = std::get_if<transfer::Extract>(&decision)) {
    enqueue_extraction(queue, *extract);
  } else if (auto* download = std::get_if<transfer::Download>(&decision)) {
    enqueue_download(queue, *download, verify_after_copy);
  } else if (auto* upload = std::get_if<transfer::Upload>(&decision)) {
    enqueue_upload(queue, *upload);
  }
  return decision;
}

}  // namespace quillmoor
