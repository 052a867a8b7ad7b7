/*
 * Decides how an entry is opened for editing and sends saved server copies back. edit_target_for
 * captures what to edit from the tab, prepare_edit turns that into the editor's start, making a
 * temporary copy for archive and server entries, and send_back_edited_copy uploads the copy with
 * the origin that prepare_edit returned. Failures travel as ActionFailure values, with a title and
 * a detail for the user.
 */
#include "actions/edit_entry.h"

#include "actions/entry_copies.h"
#include "actions/sync_transfer.h"
#include "entries/paths.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// A path without a last component gives an empty name.
std::string display_name(const fs::path& path) { return utf8_lossy(path_last_component(path).value_or(std::string())); }

ActionFailure no_temp_folder() {
  return {tr("Cannot write temporary file", "Ecriture temporaire impossible"),
          tr("No private temporary folder.", "Aucun dossier temporaire prive.")};
}

}  // namespace

EditTarget edit_target_for(const Tab& tab, PaneSide side, const fs::path& path) {
  // A local file (a search hit, a new file) stays local whatever the tab shows.
  if (!is_virtual_path(path)) return edit_target::Local{path};
  if (tab.archive) return edit_target::Archive{archive_entry_ref(*tab.archive, path)};
  if (tab.remote) return edit_target::Remote{server_file_ref(*tab.remote, path), side};
  return edit_target::Local{path};
}

std::expected<EditStart, ActionFailure> prepare_edit(const EditTarget& target, const TempCopies* copies) {
  if (const auto* local = std::get_if<edit_target::Local>(&target)) {
    const std::optional<fs::path> parent = path_parent(local->path);
    return EditStart{local->path, display_name(local->path), parent ? path_text(*parent) : std::string(),
                     std::nullopt, edit_origin::Local{}};
  }
  // Local files have returned by now, so a missing copy folder stops only archive and server
  // entries.
  if (!copies) return std::unexpected(no_temp_folder());
  if (const auto* archive = std::get_if<edit_target::Archive>(&target)) {
    auto copy = copy_archive_entry(archive->entry, *copies, CopyPurpose::Edit);
    if (!copy) return std::unexpected(copy.error());
    // The archive origin carries no way back for a save, so the note has to be set here to keep
    // the document read-only.
    return EditStart{*copy, utf8_lossy(archive->entry.name), path_text(archive->entry.archive_path) + " (archive)",
                     tr("file opened from an archive: saving is not supported yet for this kind of tab",
                        "fichier ouvert depuis une archive : l'ecriture n'existe pas encore pour ce type d'onglet"),
                     edit_origin::Archive{}};
  }
  const auto& remote = std::get<edit_target::Remote>(target);
  auto copy = copy_server_file(remote.file, *copies, CopyPurpose::Edit);
  if (!copy) return std::unexpected(copy.error());
  // The origin gets its own clone of the connection, so a later save needs neither the target nor
  // the tab.
  return EditStart{*copy, utf8_lossy(remote.file.name), remote.file.url, std::nullopt,
                   edit_origin::Remote{remote.file.connection.clone(), remote.file.remote_path, remote.side}};
}

std::expected<void, ActionFailure> send_back_edited_copy(const edit_origin::Remote& origin, const fs::path& copy,
                                                         const TempCopies* copies) {
  auto sent = send_file_to_server(origin.connection, copy, origin.remote_path);
  if (sent) {
    // Without `copies` the upload still counts as done; only the mark is skipped.
    if (copies) copies->mark_sent(copy);
    return {};
  }
  // The copy is marked and left on disk, so the path in the message below leads to the user's
  // edits.
  if (copies) copies->mark_unsent(copy);
  return std::unexpected(ActionFailure{
      tr("Cannot send back to server", "Renvoi au serveur impossible"),
      sent.error() + "\n\n" +
          tr("The locally edited copy remains available: ", "La copie locale editee reste disponible : ") +
          path_text(copy)});
}

std::string sent_back_note(const std::string& local_time) { return tr("sent back - ", "renvoye - ") + local_time; }

std::string send_back_failed_note() {
  return tr("saved locally; sending back to server failed (see above)",
            "enregistre localement ; renvoi au serveur en echec (voir ci-dessus)");
}

}  // namespace quillmoor
