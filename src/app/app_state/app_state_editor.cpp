// The text editor as the main frame hosts it: opening a file, saving it (and
// sending a server copy back), Save as, and the requests of its window and keys.
#include <imgui.h>

#include <chrono>
#include <utility>

#include "actions/system_dialogs.h"
#include "app/app_state/app_state.h"
#include "entries/entry_time.h"
#include "platform/open_default.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Splits the time since the epoch into whole seconds and the nanoseconds left over: 5'250'000'000
// ns becomes 5 s and 250'000'000 ns.
std::string local_time_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return format_file_time(file_time_from_unix(ns / 1'000'000'000, static_cast<uint32_t>(ns % 1'000'000'000)));
}

}  // namespace

// Opens the target at once, or parks it while unsaved text is open. In that case editor_frame
// calls this again with the parked target and line once the user agrees to discard.
void AppState::edit_target(EditTarget target, std::optional<uint64_t> line) {
  // Unsaved text is never dropped without asking; the copy is made only once
  // the answer came, so it never replaces a file the open document uses.
  if (editor && editor->doc.modified && editor->doc.content == EditorContentKind::Text) {
    editor->pending_open = std::move(target);
    pending_open_line = line;
    editor->doc.confirm_close = true;
    return;
  }
  auto start = prepare_edit(target, temp_copies ? &*temp_copies : nullptr);
  if (!start) {
    report_error(start.error().title, start.error().detail);
    return;
  }
  open_editor(std::move(*start), line);
}

// The editor in place is replaced only after the new document has opened, so a failure here
// reports the error and leaves the current one untouched.
void AppState::open_editor(EditStart start, std::optional<uint64_t> line) {
  auto opened = open_editor_state({start.path, start.file_name, start.location, start.note});
  if (!opened) {
    report_error(tr("Cannot edit", "Edition impossible"), opened.error());
    return;
  }
  editor = make_editor_window(std::move(*opened), std::move(start.origin));
  // The line goes through the go-to field's text, so the field shows the same number. If no offset
  // comes back for it, open_at is not set here.
  if (line && editor->doc.content == EditorContentKind::Text) {
    editor->doc.goto_text = std::to_string(*line);
    // A byte offset, as the text area counts.
    if (auto at = go_to_line_offset(editor->doc.text, editor->doc.goto_text)) editor->open_at = *at;
  }
}

// Tells whether the window may close now. With unsaved text it answers no and puts the question
// up; quit_on_discard then makes editor_frame set quit_after_discard when the user discards.
bool AppState::close_allowed() {
  if (!editor || !editor->doc.modified || editor->doc.content != EditorContentKind::Text) return true;
  editor->doc.confirm_close = true;
  editor->quit_on_discard = true;
  return false;
}

void AppState::edit_selected() {
  const std::vector<fs::path> paths = active_tab().selected_paths();
  if (paths.size() != 1) return;
  std::error_code ec;
  // Only real paths are checked on disk. An error from that check counts as not a folder, so the
  // file goes on to the editor, where opening it can report the problem.
  if (!is_virtual_path(paths.front()) && fs::is_directory(paths.front(), ec)) return;
  // A server or archive folder: the listing knows.
  for (const FileEntry& e : active_tab().entries)
    if (e.is_dir && path_equal(e.path, paths.front())) return;
  start_edit_file(active_side, paths.front());
}

// Writes the local file first and sends it to the server only when that write ended as Saved. With
// any other outcome nothing is sent.
void AppState::save_back_edited_file(bool overwrite) {
  if (!editor) return;
  auto saved = save_editor_state(editor->doc, overwrite);
  if (!saved) {
    report_error(tr("Cannot save", "Enregistrement impossible"), saved.error());
    return;
  }
  if (*saved != EditorSaveOutcome::Saved) return;
  auto* remote = std::get_if<edit_origin::Remote>(&editor->origin);
  if (!remote) return;
  const PaneSide side = remote->side;
  // A failed send does not undo the local save: the edited copy keeps the new text, and both the
  // note in the window and the error tell the user.
  if (auto sent = send_back_edited_copy(*remote, editor->doc.path, temp_copies ? &*temp_copies : nullptr); !sent) {
    editor->doc.status_note = send_back_failed_note();
    report_error(sent.error().title, sent.error().detail);
    return;
  }
  editor->doc.status_note = sent_back_note(local_time_now());
  active_tab(side).navigate(config.show_hidden);
}

void AppState::save_editor_as(const fs::path& chosen) {
  if (!editor) return;
  if (auto saved = save_editor_state_as(editor->doc, chosen); !saved) {
    report_error(tr("Cannot save", "Enregistrement impossible"), saved.error());
    return;
  }
  // From here on the document is an ordinary local file, so later saves stop after the local write
  // and no longer go back to the server it may have come from.
  editor->origin = edit_origin::Local{};
}

void AppState::editor_frame(const ThemePalette& p) {
  if (!editor) return;
  // Requests from keys are taken and cleared before drawing, so each acts in one frame only. The
  // window works on the same set, and both are carried out below.
  EditorRequests r = editor_key_requests;
  editor_key_requests = {};
  show_editor_window(*editor, r, p);
  if (r.close) {
    if (editor->doc.modified && editor->doc.content == EditorContentKind::Text)
      editor->doc.confirm_close = true;
    else
      editor.reset();
  }
  // The close step above may have dropped the editor, hence the test here and in the steps after
  // it.
  if (r.discard && editor) {
    // The parked target and the quit flag live inside the editor, so both are read before the
    // reset destroys them.
    std::optional<EditTarget> next = std::move(editor->pending_open);
    if (editor->quit_on_discard) quit_after_discard = true;
    editor.reset();
    // Emptying the parked line keeps a later discard from reusing it. With the editor gone,
    // edit_target finds no unsaved text and goes straight to opening.
    const std::optional<uint64_t> line = std::exchange(pending_open_line, std::nullopt);
    if (next) edit_target(std::move(*next), line);
  }
  if (r.save) save_back_edited_file(false);
  if (r.overwrite && editor) {
    save_back_edited_file(true);
  }
  if (r.reload && editor) {
    if (auto reloaded = reload_editor_state(editor->doc); !reloaded)
      report_error(tr("Cannot reload", "Rechargement impossible"), reloaded.error());
    else
      editor->text_replaced();
  }
  if (r.save_as && editor && editor->doc.content == EditorContentKind::Text && editor->doc.loaded) {
    // The answer is for this document only: another one opened meanwhile,
    // or a closed editor, drops it.
    const uint64_t asked_for = editor->doc.text_id;
    const fs::path folder = editor->doc.path.parent_path();
    system_dialogs.start("editor-save-as",
                         save_file_dialog_argv(tr("Save as", "Enregistrer sous"), folder, editor->doc.file_name),
                         [this, asked_for, proposed = folder / editor->doc.file_name](std::optional<std::string> answer) {
                           if (!editor || editor->doc.text_id != asked_for) return;
                           // Three outcomes: an error is reported, an empty result does nothing,
                           // and a path is saved to.
                           auto meant = meant_path(answer, proposed);
                           if (!meant) report_error(tr("Cannot save", "Enregistrement impossible"), meant.error());
                           else if (*meant) save_editor_as(**meant);
                         });
  }
  // The notice's "System editor": a launcher error is not reported.
  if (r.system_editor && editor) (void)platform::open_with_default_handler(editor->doc.path);
}

}  // namespace quillmoor
