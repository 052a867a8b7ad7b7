// The keyboard block of the frame: zoom keys, the group of keys that is live,
// the main shortcut chain with type-to-filter, and what each command does.
#include <algorithm>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state.h"
#include "app/fonts.h"
#include "lang.h"
#include "quillops/delete.h"
#include "quillops/operation.h"
#include "quillops/transfer.h"
#include "queue_text.h"
#include "session_slots.h"

namespace quillmoor {

namespace {

// Turns one frame's key presses and typed text into changes of the application state. Zoom keys
// are handled first, then the focus state decides whether the rest of the keyboard is live; if it
// is, every shortcut hit is run in order and the typed text goes to the filter last. Navigation,
// selection and view commands change the tab or the settings directly. Copy, move and recoverable
// delete do no file work here: each builds a label, a list of disks, an undo seed and a starter
// function, and hands them to the operations queue.
PaneSide other_side(PaneSide side) { return side == PaneSide::Left ? PaneSide::Right : PaneSide::Left; }

// The disks a job touches: one key per mount point, in first-seen order.
std::vector<std::string> volumes_of(const std::vector<fs::path>& paths) {
  // A path for which path_volume_prefix gives nothing adds no key. Two sources on one disk and a
  // destination on another give two keys.
  std::vector<std::string> out;
  for (const fs::path& p : paths)
    if (auto v = quillops::path_volume_prefix(p); v && std::ranges::find(out, *v) == out.end()) out.push_back(*v);
  return out;
}

}  // namespace

void AppState::apply_zoom(ZoomAction action) {
  // apply_zoom_action changes config.scale in place, so the old value has to be kept for the
  // comparison below.
  float before = config.scale;
  if (!apply_zoom_action(action, config.scale)) return;
  // A step that leaves the scale where it was, within 0.001, skips both the font rebuild and the
  // settings write.
  if (std::abs(config.scale - before) <= 0.001f) return;
  install_fonts(ImGui::GetCurrentContext(), config.theme, config.font_size, config.scale);
  save_config_reporting();
}

void AppState::handle_keys(GuiContext&, FrameInput& input) {
  // This runs before the focus checks, so zoom also works while a dialog, the palette or a text
  // field has the keyboard.
  if (auto zoom = zoom_shortcut(input.presses)) {
    switch (*zoom) {
      case ZoomKey::StepUp: apply_zoom(ZoomAction::StepUp); break;
      case ZoomKey::StepDown: apply_zoom(ZoomAction::StepDown); break;
      case ZoomKey::ActualSize: apply_zoom(ZoomAction::ActualSize); break;
    }
  }
  FocusState focus;
  focus.quick_preview_open = quick_preview_open;
  focus.palette_open = palette_query.has_value();
  focus.modal_dialog_shown = dialog_shown(dialog);
  // There may be no ImGui context, and GetIO needs one, so the context is tested first.
  focus.text_field_focused = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  switch (active_key_group(focus)) {
    case KeyGroup::Editor:
    case KeyGroup::Nothing:
    case KeyGroup::PaletteOrFocus:
      return;
    case KeyGroup::PreviewEscape:
      // With the preview open, Escape is the one key acted on here; the return below keeps the
      // main shortcuts from running behind it.
      if (consume_shortcut(input.presses, {}, Key::Escape)) quick_preview_open = false;
      return;
    case KeyGroup::MainChain:
      break;
  }
  const PaneSide side = active_side;  // a Tab press does not redirect later keys
  const bool show_hidden = config.show_hidden;
  for (const ShortcutHit& hit : run_shortcut_chain(input.presses)) run_shortcut(hit, side, show_hidden);
  type_to_filter(input.texts);
}

void AppState::run_shortcut(const ShortcutHit& hit, PaneSide side, bool show_hidden) {
  // The pane and tab are looked up again for every hit, because an earlier hit in the same frame
  // may have switched, added or closed tabs.
  Pane& p = pane(side);
  Tab& tab = p.active_tab();
  switch (hit.command) {
    // The index is unsigned, so going back from tab 0 wraps by hand to the last one. Both this and
    // the modulo below need at least one tab in the pane.
    case Command::PrevTab: p.active = p.active == 0 ? p.tabs.size() - 1 : p.active - 1; break;
    case Command::NextTab: p.active = (p.active + 1) % p.tabs.size(); break;
    case Command::SwitchSide: active_side = other_side(active_side); break;
    case Command::DuplicateTab: p.duplicate_tab(); break;
    case Command::CloseTab: close_tab(side, p.active); break;
    case Command::SessionSlot: session_slot_key(hit.slot); break;
    case Command::GoBack: tab.go_back(show_hidden); break;
    case Command::GoForward: tab.go_forward(show_hidden); break;
    case Command::Backspace:
      // Backspace edits the filter while there is text in it, and goes to the parent folder
      // otherwise.
      if (tab.filter_active && !tab.filter.empty()) {
        // drop the last UTF-8 character
        size_t cut = tab.filter.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(tab.filter[cut]) & 0xC0) == 0x80) --cut;
        // The loop steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé", bytes
        // 61 C3 A9, cut goes from 2 to 1 and the erase leaves "a"; a plain byte cut would leave
        // half a character.
        tab.filter.erase(cut);
        if (tab.filter.empty()) tab.filter_active = false;
      } else {
        tab.go_up(show_hidden);
      }
      break;
    case Command::GoUp: tab.go_up(show_hidden); break;
    case Command::EnterCursor:
    case Command::OpenCursor:
      // Folders open here; files and archives wait for the opening module.
      if (const FileEntry* e = tab.cursor_entry(); e && (e->is_dir || e->is_parent)) {
        // The entry belongs to the tab that is about to navigate, so its path is copied out before
        // go_to can touch the listing.
        fs::path target = e->path;
        tab.go_to(std::move(target), show_hidden);
      }
      break;
    case Command::CursorDown: tab.move_cursor(1); break;
    case Command::CursorUp: tab.move_cursor(-1); break;
    case Command::PageDown: tab.move_cursor(15); break;
    case Command::PageUp: tab.move_cursor(-15); break;
    case Command::CursorHome: tab.set_cursor(0); break;
    // An empty listing is tested first, since size() - 1 on an unsigned zero would wrap to a huge
    // row number.
    case Command::CursorEnd: tab.set_cursor(tab.entries.empty() ? 0 : tab.entries.size() - 1); break;
    case Command::ToggleSelect: tab.toggle_select_and_advance(); break;
    case Command::CopyToOther: copy_or_move_to_other_pane(false); break;
    case Command::MoveToOther: copy_or_move_to_other_pane(true); break;
    case Command::DeleteToTrash: ask_delete(false); break;
    case Command::ToggleSidebar: sidebar_visible = !sidebar_visible; break;
    case Command::ToggleOpsQueue: ops_queue_expanded = !ops_queue_expanded; break;
    case Command::SelectAll: tab.select_all(); break;
    case Command::ClipboardCopy: clipboard_store(false); break;
    case Command::ClipboardCut: clipboard_store(true); break;
    case Command::Refresh: tab.navigate(show_hidden); break;
    case Command::ToggleHidden:
      config.show_hidden = !show_hidden;
      // Tabs in both panes list their folders under the same setting, so they are all read again,
      // not just the active one.
      navigate_all_tabs(config.show_hidden);
      save_config_reporting();
      break;
    case Command::FocusPath: focus_path_request = side; break;
    case Command::ClearFilter:
      tab.clear_selection();
      tab.filter.clear();
      tab.filter_active = false;
      break;
    case Command::StartFilter: tab.filter_active = true; break;
    // Owned by modules that have not landed: rename, batch rename, undo,
    // compare, disk usage, connection form, command palette, quick view, new
    // file, edit, search, new folder, permanent delete (needs its
    // confirmation), shortcuts help, paste.
    case Command::Rename:
    case Command::BatchRename:
    case Command::Undo:
    case Command::CompareWindow:
    case Command::DiskUsage:
    case Command::ConnectForm:
    case Command::CommandPalette:
    case Command::QuickView:
    case Command::NewFileThenEdit:
    case Command::EditSelected:
    case Command::SearchWindow:
    case Command::NewFolder:
    case Command::DeletePermanent:
    case Command::ShortcutsHelp:
    case Command::ClipboardPaste:
      break;
  }
}

// Typed text is appended to the filter of the active tab, which also switches the filter on. When
// nothing matches, the text stays and the cursor is left where it was; otherwise the cursor jumps
// to the first visible row.
void AppState::type_to_filter(const std::vector<std::string>& texts) {
  std::string typed = filter_text_from(texts);
  if (typed.empty()) return;
  Tab& tab = active_tab();
  tab.filter += typed;
  tab.filter_active = true;
  std::vector<size_t> rows = tab.visible_indices();
  if (rows.empty()) return;
  // visible_indices gives positions in the full listing, so the first one can be used as the
  // cursor directly.
  tab.cursor = rows.front();
  tab.scroll_to_cursor = true;
}

// One key does two jobs: an empty slot stores the current layout under a default name, a filled
// slot restores what it holds. A filled slot is not overwritten from here.
void AppState::session_slot_key(size_t slot) {
  if (!slot_filled(config, slot)) {
    if (auto saved = save_session_slot(config, panes, active_side, slot, default_session_name(slot)); !saved) {
      report_error(tr("Cannot save the session", "Enregistrement de la session impossible"), saved.error());
      return;
    }
    set_status(std::string(status_session_saved()));
    return;
  }
  if (auto restored = restore_session_slot(config, panes, active_side, slot)) {
    set_status(restored->status);
    // Restoring and writing the settings can end differently: the layout may be back while the
    // write failed, so the status is set first and the error reported after it.
    if (restored->save_error)
      report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), *restored->save_error);
  }
}

void AppState::copy_or_move_to_other_pane(bool is_move) {
  Tab& from = active_tab();
  Tab& to = active_tab(other_side(active_side));
  if (!from.is_local() || !to.is_local()) return;  // remote and archive transfers belong to their modules
  std::vector<fs::path> sources = from.selected_paths();
  if (sources.empty()) return;
  fs::path destination = to.path;
  // The destination joins the sources here so that the queue is told about the disk written to as
  // well as those read from.
  std::vector<fs::path> touched = sources;
  touched.push_back(destination);
  std::string label =
      is_move ? fmt::format("{} {} {} {}", tr("Move", "Deplacement"), sources.size(), tr("item(s) to", "element(s) vers"),
                            lossy_text(destination))
              : fmt::format("{} {} {} {}", tr("Copy", "Copie"), sources.size(), tr("item(s) to", "element(s) vers"),
                            lossy_text(destination));
  std::optional<UndoSeed> seed;
  if (is_move)
    seed = seed::Move(sources, destination);
  else
    seed = seed::Copy{sources, destination};
  // The setting is read when the job is queued, so switching it later does not change a job that
  // is already waiting.
  bool verify = config.verify_after_copy;
  enqueue_operation(operations, is_move ? OperationKind::Move : OperationKind::Copy, std::move(label),
                    volumes_of(touched), std::move(seed),
                    [is_move, sources, destination, verify]() mutable {
                      // The starter owns copies of the paths because it may run after this
                      // function has returned. It moves them out when called, so it is good for a
                      // single call.
                      return quillops::start_transfer_operation(is_move, std::move(sources), std::move(destination),
                                                                verify);
                    });
  if (ctx) ctx->request_repaint();
}

// The confirmation dialog is the dialogs module's: until it lands only the
// recoverable deletion (to the Recycle Bin) is queued, straight away.
void AppState::ask_delete(bool permanent) {
  // A permanent request ends here without queuing anything.
  if (permanent) return;
  Tab& tab = active_tab();
  if (!tab.is_local()) return;
  std::vector<fs::path> paths = tab.selected_paths();
  if (paths.empty()) return;
  std::string label = fmt::format("{} {} {}", tr("Delete", "Suppression de"), paths.size(), tr("item(s)", "element(s)"));
  enqueue_operation(operations, OperationKind::Delete, std::move(label), volumes_of(paths),
                    UndoSeed{seed::Delete{false, paths}},
                    [paths]() mutable { return quillops::start_delete_operation(std::move(paths), false); });
  if (ctx) ctx->request_repaint();
}

void AppState::clipboard_store(bool cut) {
  Tab& tab = active_tab();
  if (!tab.is_local()) {
    set_status(tr("Clipboard not supported for remote/archive locations (use Copy, F5)",
                  "Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)"));
    return;
  }
  std::vector<fs::path> paths = tab.selected_paths();
  // With nothing selected the earlier clipboard content is kept.
  if (paths.empty()) return;
  // Cutting just records the paths with a flag; no file is touched at this point.
  clipboard = PaneClipboard{std::move(paths), cut};
  set_status(cut ? tr("Cut to clipboard", "Coupe dans le presse-papiers")
                 : tr("Copied to clipboard", "Copie dans le presse-papiers"));
}

}  // namespace quillmoor
