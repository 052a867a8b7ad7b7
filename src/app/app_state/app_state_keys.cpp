// The keyboard block of the frame: zoom keys, the group of keys that is live,
// the main shortcut chain with type-to-filter, and what each command does,
// whether a key, the palette or a button asked for it.
#include <algorithm>
#include <expected>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state/app_state.h"
#include "app/kit/fonts.h"
#include "app/kit/modal_input.h"
#include "app/kit/text_field.h"
#include "text/lang.h"
#include "actions/clipboard.h"
#include "actions/file_actions.h"
#include "actions/transfer_rules.h"
#include "actions/zip_selection.h"
#include "diagnostics/log.h"
#include "panes/quick_filter.h"
#include "platform/files.h"
#include "platform/open_default.h"
#include "shell/session_slots.h"

namespace quillmoor {

namespace {

// The log folder, created with its parents, in the desktop's file manager.
std::expected<void, std::string> open_log_folder() {
  const fs::path dir = log_dir();
  if (dir.empty())
    return std::unexpected(std::string(tr("No folder for the diagnostic log", "Aucun dossier pour le journal de diagnostic")));
  // Made as the log makes it (private); a failure shows when it cannot be opened.
  (void)platform::create_private_dirs(dir);
  return platform::open_with_default_handler(dir);
}

}  // namespace

void AppState::apply_zoom(ZoomAction action) {
  float before = config.scale;
  if (!apply_zoom_action(action, config.scale)) return;
  if (std::abs(config.scale - before) <= 0.001f) return;
  install_fonts(ImGui::GetCurrentContext(), config.theme, config.font_size, config.scale);
  save_config_reporting();
}

// Runs its stages in a strict order: presses kept by an ended field go first, then zoom, then the
// dialog stop, then the one key group that is live. Only the MainChain group leaves the switch and
// reaches the shortcut chain and type-to-filter; every other group returns.
void AppState::handle_keys(GuiContext&, FrameInput& input) {
  // The repeats of an Enter or Escape that ended a field are that field's.
  std::erase_if(input.presses, [](const PressedKey& k) {
    return (k.key == Key::Enter && (kit_key_kept(ImGuiKey_Enter) || kit_key_kept(ImGuiKey_KeyPadEnter))) ||
           (k.key == Key::Escape && kit_key_kept(ImGuiKey_Escape));
  });
  // Zoom comes before the dialog check below, so it works while a dialog, the editor or the
  // palette is open.
  if (auto zoom = zoom_shortcut(input.presses)) run_command(*zoom, active_side, config.show_hidden);
  // Repeats are left out: the first press decides who owns Escape, and the repeats of a held key
  // follow that decision through escape_held_by_chain.
  const bool escape_press = std::ranges::any_of(
      input.presses, [](const PressedKey& k) { return k.key == Key::Escape && !k.repeat; });
  // A dialog, Convert / resize or the connection form over the editor, the
  // panes or anything else: no key reaches what is behind it.
  if (dialog || convert_dialog || connect_form) {
    // This Escape belongs to the dialog. With the flag down, its repeats are erased further on if
    // the dialog closes while the key is still held.
    if (escape_press) escape_held_by_chain = false;
    return;
  }
  FocusState focus;
  focus.editor_open = editor.has_value();
  focus.quick_preview_open = quick_preview.has_value();
  focus.palette_open = palette_query.has_value();
  focus.modal_dialog_shown = modal_shown();
  focus.text_field_focused = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  const KeyGroup group = active_key_group(focus);
  if (escape_press) escape_held_by_chain = group == KeyGroup::MainChain;
  // Example: Escape closes the quick preview, so the flag goes false. In the next frame the group
  // may be MainChain, and the repeats of that same hold are erased here instead of firing a
  // shortcut. A fresh press in MainChain raises the flag, and its repeats pass.
  if (group == KeyGroup::MainChain && !escape_held_by_chain)
    std::erase_if(input.presses, [](const PressedKey& k) { return k.key == Key::Escape && k.repeat; });
  switch (group) {
    case KeyGroup::Editor:
      editor_shortcuts(*editor, input.presses, editor_key_requests);
      // The system's typed text, with the characters ImGui's 16-bit queue cannot hold.
      if (!input.texts.empty()) editor->area.typed = input.texts;
      return;
    case KeyGroup::Nothing:
    case KeyGroup::PaletteOrFocus:
      return;
    case KeyGroup::PreviewEscape:
      if (consume_shortcut(input.presses, {}, Key::Escape)) quick_preview.reset();
      return;
    case KeyGroup::MainChain:
      break;
  }
  // A Tab press does not redirect the later keys of the frame: the switch
  // waits for the end of the chain, unless a restored session set the side.
  const PaneSide side = active_side;
  // Read once, so a ToggleHidden hit does not change the value that later hits of the same frame
  // are run with.
  const bool show_hidden = config.show_hidden;
  bool switch_side = false;
  for (const ShortcutHit& hit : run_shortcut_chain(input.presses)) {
    if (hit.command == Command::SwitchSide) {
      // Flips rather than sets: two Tab presses in one frame cancel out.
      switch_side = !switch_side;
      continue;
    }
    const PaneSide before = active_side;
    run_command(hit.command, side, show_hidden, hit.slot);
    // A command that moved active_side itself, as a session restore can, wins over a switch asked
    // for earlier in the frame. With Left active, Tab and then a restore to Right ends on Right,
    // not back on Left.
    if (active_side != before) switch_side = false;
  }
  if (switch_side) active_side = other_side(active_side);
  // Text typed with a key that opened a dialog or the palette belongs to neither the filter nor them.
  if (!dialog && !palette_query && !quick_preview) type_to_filter(input.texts);
}

bool AppState::modal_shown() const {
  return dialog.has_value() || convert_dialog.has_value() || connect_form.has_value() || modal_window_shown();
}

// Cases have two kinds of target: many use the side the caller passes, while copy, move, delete,
// clipboard and quick view work on the active side. slot matters to SessionSlot alone. p and tab
// are references taken before the command runs, so cases that restructure tabs do not touch them
// afterwards.
void AppState::run_command(Command command, PaneSide side, bool show_hidden, size_t slot) {
  Pane& p = pane(side);
  Tab& tab = p.active_tab();
  switch (command) {
    case Command::PrevTab: p.show_previous_tab(); break;
    case Command::NextTab: p.show_next_tab(); break;
    case Command::SwitchSide: active_side = other_side(active_side); break;
    case Command::DuplicateTab: p.duplicate_tab(); break;
    case Command::CloseTab: close_tab(side, p.active); break;
    case Command::SessionSlot: session_slot_key(slot); break;
    case Command::GoBack: tab.go_back(show_hidden); break;
    case Command::GoForward: tab.go_forward(show_hidden); break;
    case Command::Backspace:
      // The filter takes Backspace first; the tab goes up a folder only when trim_quick_filter
      // returns false.
      if (!trim_quick_filter(tab)) tab.go_up(show_hidden);
      break;
    case Command::GoUp: tab.go_up(show_hidden); break;
    case Command::EnterCursor: enter_cursor_entry(side); break;
    case Command::OpenCursor: open_cursor_entry(side); break;
    case Command::CursorDown: move_cursor(side, 1); break;
    case Command::CursorUp: move_cursor(side, -1); break;
    case Command::PageDown: move_cursor(side, 15); break;
    case Command::PageUp: move_cursor(side, -15); break;
    case Command::CursorHome: set_cursor(side, 0); break;
    // size() - 1 would wrap to a huge index on an empty list, so that case asks for 0. With 40
    // entries the cursor goes to 39.
    case Command::CursorEnd: set_cursor(side, tab.entries.empty() ? 0 : tab.entries.size() - 1); break;
    case Command::ToggleSelect: toggle_select_and_advance(side); break;
    case Command::CopyToOther: copy_or_move_to_other_pane(false); break;
    case Command::MoveToOther: copy_or_move_to_other_pane(true); break;
    case Command::DeleteToTrash: ask_delete(false); break;
    case Command::ToggleSidebar: sidebar_visible = !sidebar_visible; break;
    case Command::ToggleOpsQueue: ops_queue_expanded = !ops_queue_expanded; break;
    case Command::SelectAll: tab.select_all(); break;
    case Command::ClipboardCopy: clipboard_store(false); break;
    case Command::ClipboardCut: clipboard_store(true); break;
    case Command::Refresh: tab.navigate(show_hidden); break;
    case Command::ToggleHidden: toggle_hidden_files(); break;
    case Command::FocusPath: path_focus_request = side; break;
    case Command::ClearFilter: clear_quick_filter(tab); break;
    case Command::StartFilter: tab.filter_active = true; break;
    case Command::Rename: ask_rename(tab, side, dialog, *this); break;
    case Command::BatchRename: open_batch_rename(tab, side, dialog, *this); break;
    case Command::Undo: undo_last(); break;
    case Command::NewFolder: ask_new_folder(tab, side, dialog, *this); break;
    case Command::NewFileThenEdit: ask_new_file(tab, side, true, dialog, *this); break;
    case Command::DeletePermanent: ask_delete(true); break;
    case Command::ShortcutsHelp: dialog = dialog::Shortcuts{}; break;
    case Command::ClipboardPaste: paste_clipboard_here(); break;
    case Command::QuickView: quick_view(); break;
    // clear_palette_query also opens the palette: it stores an empty string, and palette_query
    // holding a value is what marks it open.
    case Command::CommandPalette:
      // Not over a tool window, which takes the keys typed next.
      if (!compare && !search && !connect_form && !disk_usage) clear_palette_query();
      break;
    case Command::ZoomIn: apply_zoom(ZoomAction::StepUp); break;
    case Command::ZoomOut: apply_zoom(ZoomAction::StepDown); break;
    case Command::ActualSize: apply_zoom(ZoomAction::ActualSize); break;
    case Command::NewFile: ask_new_file(tab, side, false, dialog, *this); break;
    case Command::CompressToZip:
      ask_zip_destination(tab);
      break;
    case Command::OperationsJournal: journal_panel_open = true; break;
    case Command::SaveLayout:
      // False means only that no usable session slot is active. A failed write still returns true,
      // because save_layout_to_active_session has already reported it, so no second message
      // appears.
      if (!save_layout_to_active_session()) set_status(std::string(status_no_active_session()));
      break;
    case Command::TogglePin: tab.pinned = !tab.pinned; break;
    case Command::OpenDiagnosticLog:
      if (auto opened = open_log_folder(); !opened) report_error(tr("Cannot open", "Ouverture impossible"), opened.error());
      break;
    case Command::CompareWindow: open_compare_window(); break;
    case Command::DiskUsage: open_disk_usage_for_drive(); break;
    case Command::SearchWindow: open_search_window(); break;
    case Command::EditSelected: edit_selected(); break;
    case Command::ConnectForm: open_connect_form(active_side); break;
  }
}

void AppState::toggle_hidden_files() {
  config.show_hidden = !config.show_hidden;
  navigate_all_tabs(config.show_hidden);
  save_config_reporting();
}

void AppState::type_to_filter(const std::vector<std::string>& texts) {
  type_into_quick_filter(active_tab(), filter_text_from(texts));
}

// The slot's state picks the direction: an empty slot stores the present layout, a filled one is
// restored. Pressing the key of an empty slot twice therefore saves and then restores, and a
// filled slot is not overwritten from here.
void AppState::session_slot_key(size_t slot) {
  if (!slot_filled(config, slot)) {
    if (auto saved = save_session_slot(config, panes, active_side, slot, default_session_name(slot)); !saved) {
      report_error(tr("Cannot save the session", "Enregistrement de la session impossible"), saved.error());
      return;
    }
    set_status(std::string(status_session_saved()));
    return;
  }
  // Restoring may change active_side, which handle_keys watches for. A save_error does not replace
  // the status: the restore is announced and the failed settings write is reported besides. An
  // empty result shows no message.
  if (auto restored = restore_session_slot(config, panes, active_side, slot)) {
    set_status(restored->status);
    if (restored->save_error)
      report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), *restored->save_error);
  }
}

void AppState::copy_or_move_to_other_pane(bool is_move) {
  // The quillmoor:: prefix is needed: inside the class the plain name finds this member, not the
  // free function.
  quillmoor::copy_or_move_to_other_pane(active_tab(), active_tab(other_side(active_side)), is_move, operations,
                                        config.verify_after_copy, *this);
  if (ctx) ctx->request_repaint();
}

// Always through the confirmation dialog, never a silent delete.
void AppState::ask_delete(bool permanent) {
  quillmoor::ask_delete(active_tab(), active_side, permanent, dialog, *this);
}

void AppState::clipboard_store(bool cut) { clipboard_copy(clipboard, active_tab(), cut, *this); }

void AppState::paste_clipboard_here() {
  paste_clipboard(clipboard, active_tab(), operations, config.verify_after_copy, *this);
  if (ctx) ctx->request_repaint();
}

}  // namespace quillmoor
