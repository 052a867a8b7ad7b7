/*
 * Asks for file operations and carries them out. The ask functions check the tab and its
 * selection, then fill the dialog slot; once the user confirms, carry_out_dialog_action sends the
 * answer to the matching outcome function. Folder, file and rename work happens at once on the
 * calling thread, while deletes and drops go to the operations queue. Outcome functions check the
 * tab again instead of relying on the ask step, and report failures through the sink. Local
 * changes made directly are journaled after they succeed; server changes are not.
 */
#include "actions/file_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/errno_text.h"
#include "text/lang.h"
#include "quillops/rename_noreplace.h"
#include "quillops/delete.h"
#include "quillops/operation.h"
#include "actions/transfer_rules.h"
#include "entries/paths.h"
#include "remote/remote_names.h"
#include "text/trim.h"

namespace quillmoor {
namespace {

std::string archive_refusal_text() {
  return tr("Read-only browsing inside an archive: create/rename/delete is not supported.",
            "Navigation dans une archive en lecture seule : creation/renommage/suppression non pris en charge.");
}

// True means the refusal was already reported, so callers just return.
bool refused_in_archive(const Tab& tab, FileActionSink& sink) {
  if (!tab.archive) return false;
  sink.report_error(not_allowed_title(), archive_refusal_text());
  return true;
}

bool refused_in_remote(const Tab& tab, FileActionSink& sink) {
  if (!tab.remote) return false;
  sink.report_error(not_allowed_title(), local_only_text());
  return true;
}

// Inside a server or archive tab '\' separates too: the entry's own folder
// there is the tab path's parent, never the (empty) local parent of one long name.
fs::path with_last_component(const fs::path& path, std::string_view name) {
  if (is_virtual_path(path))
    if (auto parent = path_parent(path)) return path_join(*parent, name);
  // With the entry path /docs/a.txt, the name b.txt gives /docs/b.txt. A name starting with '/'
  // would replace the whole path, because operator/ drops its left side then; rename_outcome
  // rejects such names before using the result.
  return batch_rename_entry_path(path).parent_path() / fs::path(std::string(name));
}

std::string entry_own_name(const fs::path& path) {
  if (!is_virtual_path(path)) return batch_rename_current_name(path);
  std::string name = path_last_component(path).value_or(std::string());
  // The parent row's ".." is not a name to edit, so it becomes empty.
  return name == ".." ? std::string() : name;
}

// One component of the entry's folder: no separator of either kind, not "." or "..".
bool is_one_component(std::string_view name, bool is_virtual) {
  // "a/b" is refused everywhere, while "a\b" is refused only for virtual paths, since a local name
  // may hold a backslash. An empty name would pass, so callers must return on one first.
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  return !is_virtual || name.find('\\') == std::string_view::npos;
}

void journal(FileActionEnv& env, auto build) {
  // The id is taken first because the builder puts it into the entry. Call this only after the
  // change on disk has succeeded, or the journal would list something that never happened.
  const uint64_t id = take_journal_id(env.journal);
  push_journal_entry(env.journal, build(id));
}

}  // namespace

// The result is a view, so the caller's text must outlive it.
std::string_view trim_name(std::string_view name) { return trim_white_space(name); }

// Server tabs pass here, because create_folder_outcome can make folders through the tab's backend.
void ask_new_folder(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink) {
  if (refused_in_archive(tab, sink)) return;
  dialog = dialog::NewFolder{tr("New folder", "Nouveau dossier"), side, {}};
}

void ask_new_file(const Tab& tab, PaneSide side, bool edit, std::optional<ModalDialog>& dialog,
                  FileActionSink& sink) {
  if (refused_in_archive(tab, sink)) return;
  // Tested before the general server refusal, so the edit shortcut gets a status line and not an
  // error dialog.
  if (edit && tab.remote) {
    sink.set_status(tr("Shift+F4: local folder only.", "Maj+F4 : uniquement pour un dossier local."));
    return;
  }
  // A new file is made on the local disk: never under a path built from a host name.
  if (refused_in_remote(tab, sink)) return;
  dialog = dialog::NewFile{tr("new_file.txt", "nouveau_fichier.txt"), side, edit, {}};
}

void ask_rename(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink) {
  if (refused_in_archive(tab, sink)) return;
  std::vector<fs::path> selection = tab.selected_paths();
  // An empty selection gets the same message as one with several items, whereas ask_delete ignores
  // it silently.
  if (selection.size() != 1) {
    sink.report_error(tr("Rename", "Renommer"),
                      tr("Select a single item to rename.", "Selectionnez un seul element a renommer."));
    return;
  }
  // The exact bytes of the name: the field's stand-ins keep what it cannot show.
  std::string name = entry_own_name(selection.front());
  dialog = dialog::Rename{std::move(selection.front()), std::move(name), side, {}};
}

void ask_delete(const Tab& tab, PaneSide side, bool permanent, std::optional<ModalDialog>& dialog,
                FileActionSink& sink) {
  if (refused_in_archive(tab, sink)) return;
  std::vector<fs::path> selection = tab.selected_paths();
  if (selection.empty()) return;
  // A server tab forces `permanent`, so the dialog's title says so; enqueue_remote_delete takes no
  // recycle bin choice.
  dialog = dialog::ConfirmDelete{std::move(selection), side, permanent || tab.remote.has_value()};
}

void open_batch_rename(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink) {
  if (refused_in_archive(tab, sink)) return;
  std::vector<fs::path> selection = tab.selected_paths();
  if (selection.empty()) return;
  // Placed after the empty check, so a server tab with nothing selected shows no error.
  if (refused_in_remote(tab, sink)) return;
  BatchRenameState state;
  state.paths = std::move(selection);
  state.side = side;
  // Paths and side must be in the state before this runs, as it computes from the state and the
  // dialog opens with the result.
  compute_batch_rename(state);
  dialog = dialog::BatchRename{std::move(state), {}};
}

// Counts come from the tab's listing, not from disk. A folder adds one to `folders` and nothing to
// `size`: one folder with files of 100 and 250 bytes gives 1 folder, 2 files and 350 bytes. A path
// the listing lacks stays in `paths` but is not counted.
dialog::Properties properties_for(const Tab& tab, std::vector<fs::path> paths) {
  dialog::Properties props;
  for (const FileEntry& entry : tab.entries) {
    if (entry.is_parent || std::find(paths.begin(), paths.end(), entry.path) == paths.end()) continue;
    if (entry.is_dir) {
      ++props.folders;
    } else {
      ++props.files;
      props.size += entry.size;
    }
  }
  // Moved only now, since the loop searches `paths` for each entry.
  props.paths = std::move(paths);
  return props;
}

namespace {

// Whether the tab's listing shows an entry at `path`.
bool listing_shows(const Tab& tab, const fs::path& path) {
  // This sees the listing as last loaded, so an entry added on the server since then is missed.
  // The parent row never counts as a taken name.
  return std::any_of(tab.entries.begin(), tab.entries.end(),
                     [&](const FileEntry& e) { return !e.is_parent && path_equal(e.path, path); });
}

}  // namespace

void create_folder_outcome(Tab& tab, PaneSide side, std::string_view name, FileActionEnv& env) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return;
  // An absolute name would replace tab.path here; the component check below runs before the target
  // is used.
  const fs::path target = tab.path / fs::path(std::string(trimmed));
  const std::string title = tr("Cannot create folder", "Creation du dossier impossible");
  // A separator or ".." would make the folder somewhere else than the one shown.
  if (!is_one_component(trimmed, is_virtual_path(tab.path))) {
    env.sink.report_error(title, platform::errno_text_and_code(EINVAL));
    return;
  }
  if (tab.remote) {
    // A remote tab can exist without a backend, so this must come before any call through it.
    if (!tab.remote->backend) {
      env.sink.report_error(title, tr("Not connected.", "Non connecte."));
      return;
    }
    // Some servers (rclone's SFTP) answer a new folder on a taken name with success.
    if (listing_shows(tab, target)) {
      env.sink.report_error(title, name_taken_text(tab.remote->remote_path(target)));
      return;
    }
    if (auto made = tab.remote->backend->make_dir(tab.remote->remote_path(target)); !made) {
      env.sink.report_error(title, made.error());
      return;
    }
    // The listing held so far predates the folder, so the tab navigates before the entry is given
    // focus. No journal entry follows for a server folder.
    tab.navigate(env.show_hidden);
    env.sink.focus_entry(side, target);
    return;
  }
  if (tab.archive) {
    env.sink.report_error(title, archive_refusal_text());
    return;
  }
  // mkdir never replaces: an existing entry of that name is EEXIST.
  if (::mkdir(target.c_str(), 0777) != 0) {
    env.sink.report_error(title, platform::errno_text_and_code(errno));
    return;
  }
  tab.navigate(env.show_hidden);
  env.sink.focus_entry(side, target);
  // Reached only by the local branch, after mkdir has succeeded.
  journal(env, [&](uint64_t id) { return journal_entry_new_folder(id, target); });
}

void create_file_outcome(Tab& tab, PaneSide side, std::string_view name, bool edit, FileActionEnv& env) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return;
  const std::string title = tr("Cannot create file", "Creation du fichier impossible");
  if (!tab.is_local()) {
    env.sink.report_error(title, tab.archive ? archive_refusal_text() : local_only_text());
    return;
  }
  // The tab is known to be local here, so a backslash is allowed in the name.
  if (!is_one_component(trimmed, false)) {
    env.sink.report_error(title, platform::errno_text_and_code(EINVAL));
    return;
  }
  const fs::path target = tab.path / fs::path(std::string(trimmed));
  // O_EXCL: whatever appeared since the dialog opened is never opened or truncated.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  // An existing entry of any kind, even a dangling link, ends here with EEXIST. The title was
  // built before the open, so errno is still the one open set.
  if (fd < 0) {
    env.sink.report_error(title, platform::errno_text_and_code(errno));
    return;
  }
  tab.navigate(env.show_hidden);
  env.sink.focus_entry(side, target);
  journal(env, [&](uint64_t id) { return journal_entry_new_file(id, target); });
  if (edit) env.sink.start_edit_file(side, target);
  ::close(fd);
}

// Runs in three branches: server tabs rename through the backend, archive tabs are refused, and
// local entries are renamed on disk and journaled. The name checks come first and hold for all
// three.
void rename_outcome(Tab& tab, PaneSide side, const fs::path& old, std::string_view name, FileActionEnv& env) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty()) return;
  const std::string title = tr("Cannot rename", "Renommage impossible");
  const fs::path source = batch_rename_entry_path(old);
  const fs::path target = with_last_component(old, trimmed);
  // A separator or ".." would send the entry into another folder.
  if (!is_one_component(trimmed, is_virtual_path(old))) {
    env.sink.report_error(title, platform::errno_text_and_code(EINVAL));
    return;
  }
  if (tab.remote) {
    if (!tab.remote->backend) {
      env.sink.report_error(title, tr("Not connected.", "Non connecte."));
      return;
    }
    // Some servers (FTP RNTO, rclone's SFTP) replace an existing target without a word: a rename
    // never replaces, so a name the listing already shows is refused here.
    const bool taken = !path_equal(target, source) && listing_shows(tab, target);
    // The back-ends' own words for a taken name, as when the server refuses.
    if (taken) {
      // Reached only when the target differs from the source, so confirming an unchanged name is
      // not reported as taken.
      env.sink.report_error(title, name_taken_text(tab.remote->remote_path(target)));
      return;
    }
    auto done = tab.remote->backend->rename(tab.remote->remote_path(source), tab.remote->remote_path(target));
    if (!done) {
      env.sink.report_error(title, done.error());
      return;
    }
    tab.navigate(env.show_hidden);
    env.sink.focus_entry(side, target);
    return;
  }
  if (tab.archive) {
    env.sink.report_error(title, archive_refusal_text());
    return;
  }
  // The comparison uses the trimmed name, so "a.txt " for a.txt ends here too. A no-replace rename
  // onto itself would find its own name taken.
  if (source == target) return;  // the same name: nothing to do, nothing to journal
  // Never replaces: a race that put an entry at the target since the dialog opened fails.
  if (std::error_code ec = quillops::rename_no_replace(source, target)) {
    env.sink.report_error(title, platform::errno_text_and_code(ec.value()));
    return;
  }
  tab.navigate(env.show_hidden);
  env.sink.focus_entry(side, target);
  journal(env, [&](uint64_t id) { return journal_entry_rename(id, source, target); });
}

// Needs a server tab: tab.remote is dereferenced without a test, and delete_outcome checks it
// before calling. The result is the id from enqueue_operation. No undo seed is passed, unlike for
// a local delete.
uint64_t enqueue_remote_delete(OperationsQueue& queue, const Tab& tab, const std::vector<fs::path>& paths) {
  std::vector<RemoteDeleteItem> items;
  for (const fs::path& p : paths) {
    // A path the listing no longer shows counts as a file.
    auto row = std::find_if(tab.entries.begin(), tab.entries.end(),
                            [&](const FileEntry& e) { return !e.is_parent && e.path == p; });
    // The folder flag is read from the listing now, because the queued job starts without access
    // to the tab.
    items.push_back({tab.remote->remote_path(p), row != tab.entries.end() && row->is_dir});
  }
  const std::string url = remote_display_url(tab.remote->connection);
  return enqueue_operation(queue, OperationKind::Delete, tr("Delete on ", "Supprimer sur ") + url, {url},
                           std::nullopt,
                           [connection = tab.remote->connection.clone(), items = std::move(items)]() mutable {
                             // The job moves its captures out, so it can be started only once. The
                             // connection is a clone, which leaves the tab's own in place.
                             return start_remote_delete(std::move(connection), std::move(items));
                           });
}

uint64_t delete_outcome(const Tab& tab, std::vector<fs::path> paths, bool permanent, FileActionEnv& env) {
  if (tab.remote) return enqueue_remote_delete(env.queue, tab, paths);
  // Volumes, label and undo seed all read `paths`, so they are built before the lambda's capture
  // moves it away.
  std::vector<std::string> volumes = volume_list(paths, std::nullopt);
  std::string label = english() ? fmt::format("Delete {} item(s)", paths.size())
                                : fmt::format("Supprimer {} element(s)", paths.size());
  // The seed keeps its own copy of the paths, as the job takes the original list. Three paths give
  // the English label "Delete 3 item(s)".
  seed::Delete seed_value{permanent, paths};
  return enqueue_operation(env.queue, OperationKind::Delete, std::move(label), std::move(volumes),
                           UndoSeed{std::move(seed_value)},
                           [paths = std::move(paths), permanent]() mutable {
                             return quillops::start_delete_operation(std::move(paths), permanent);
                           });
}

void batch_apply_outcome(Tab& tab, const std::vector<BatchRenamePair>& pairs, FileActionEnv& env) {
  if (!tab.is_local()) {
    env.sink.report_error(batch_rename_error_title().data(), tab.archive ? archive_refusal_text() : local_only_text());
    return;
  }
  // A function set in `env` replaces the default way of renaming; if it is empty,
  // apply_batch_rename is called without one.
  BatchRenameResult result = env.batch_rename ? apply_batch_rename(pairs, env.batch_rename) : apply_batch_rename(pairs);
  tab.navigate(env.show_hidden);
  // A batch can succeed in part: if two of three pairs work, the journal gets those two and the
  // error report covers the third. Neither test may return early, or the other half would be lost.
  if (!result.done.empty())
    journal(env, [&](uint64_t id) { return journal_entry_batch_rename(id, result.done); });
  if (!result.errors.empty())
    env.sink.report_error(std::string(batch_rename_error_title()), batch_rename_error_detail(result));
}

// Returns whether the action was handled here, not whether it worked: a rename that fails and
// reports an error still gives true. False means a Session action, or a missing tab for one that
// needs it, and nothing has been done.
bool carry_out_dialog_action(DialogAction action, Tab* tab, FileActionEnv& env) {
  // A drop answer carries its own destination, so it is handled before the tab is required.
  if (auto* drop = std::get_if<action::DropAnswer>(&action)) {
    enqueue_local_transfer(env.queue, drop->is_move, std::move(drop->paths), drop->dest, env.verify_after_copy);
    return true;
  }
  if (std::holds_alternative<action::Session>(action) || !tab) return false;
  // Drop answers and sessions have returned by now and match no branch below. A new action type
  // without a branch would compile, do nothing and still return true.
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::CreateFolder>)
          create_folder_outcome(*tab, a.side, a.name, env);
        else if constexpr (std::is_same_v<A, action::CreateFile>)
          create_file_outcome(*tab, a.side, a.name, a.edit, env);
        else if constexpr (std::is_same_v<A, action::Rename>)
          rename_outcome(*tab, a.side, a.old, a.name, env);
        else if constexpr (std::is_same_v<A, action::Delete>)
          delete_outcome(*tab, std::move(a.paths), a.permanent, env);
        else if constexpr (std::is_same_v<A, action::BatchApply>)
          batch_apply_outcome(*tab, a.pairs, env);
      },
      action);
  return true;
}

std::string session_outcome_name(std::string_view name, uint64_t slot) {
  const std::string_view trimmed = trim_name(name);
  // Slots count from 0 and the shown number from 1, so a blank name in slot 0 becomes "Session 1".
  if (trimmed.empty()) return fmt::format("Session {}", slot + 1);
  return std::string(trimmed);
}

}  // namespace quillmoor
