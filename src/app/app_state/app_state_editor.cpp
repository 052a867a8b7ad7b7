// The text editor as the main frame hosts it: opening a file, and the
// requests of its window and keys.
#include <imgui.h>

#include "app/app_state/app_state.h"
#include "text/lang.h"

namespace quillmoor {

void AppState::open_editor(EditorOpenRequest request) {
  // Unsaved text is never dropped without asking.
  if (editor && editor->doc.modified && editor->doc.content == EditorContentKind::Text) {
    editor->pending_open = std::move(request);
    editor->doc.confirm_close = true;
    return;
  }
  auto opened = open_editor_state(request);
  if (!opened) {
    report_error(tr("Cannot edit", "Edition impossible"), opened.error());
    return;
  }
  editor = make_editor_window(std::move(*opened));
}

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
  if (fs::is_directory(paths.front(), ec)) return;
  start_edit_file(active_side, paths.front());
}

void AppState::editor_frame(const ThemePalette& p) {
  if (!editor) return;
  EditorRequests r = editor_key_requests;
  editor_key_requests = {};
  show_editor_window(*editor, r, p);
  if (r.close) {
    if (editor->doc.modified && editor->doc.content == EditorContentKind::Text)
      editor->doc.confirm_close = true;
    else
      editor.reset();
  }
  if (r.discard && editor) {
    std::optional<EditorOpenRequest> next = std::move(editor->pending_open);
    if (editor->quit_on_discard) quit_after_discard = true;
    editor.reset();
    if (next) open_editor(std::move(*next));
  }
  auto save = [&](bool overwrite) {
    if (!editor) return;
    if (auto saved = save_editor_state(editor->doc, overwrite); !saved)
      report_error(tr("Cannot save", "Enregistrement impossible"), saved.error());
  };
  if (r.save) save(false);
  if (r.overwrite) save(true);
  if (r.reload && editor) {
    if (auto reloaded = reload_editor_state(editor->doc); !reloaded)
      report_error(tr("Cannot edit", "Edition impossible"), reloaded.error());
    else
      editor->sync_buffer_from_text();
  }
  if (r.save_as) set_status(tr("Save as: not available in this build.", "Enregistrer sous : non disponible dans cette version."));
}

}  // namespace quillmoor
