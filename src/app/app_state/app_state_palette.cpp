// The command palette's frame step and what each of its rows does. The list
// is rebuilt every frame; only the query and the selected row survive.
#include <imgui.h>

#include <expected>
#include <system_error>

#include "app/app_state/app_state.h"
#include "app/command_palette/command_palette_window.h"
#include "actions/file_actions.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/open_default.h"
#include "shell/session_slots.h"
#include "actions/zip_selection.h"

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

void AppState::clear_palette_query() {
  palette_query = std::string();
  palette_selected = 0;
}

void AppState::show_command_palette(GuiContext& gui) {
  if (!palette_query) return;
  const std::vector<PressedKey>& presses = gui.input.presses;
  if (escape_pressed(presses)) {  // wins over Enter in the same frame
    palette_query.reset();
    return;
  }
  std::string working = *palette_query;
  const std::string filter = palette_filter_text(working);
  const std::vector<PaletteItem> rows = filter_palette_rows(
      build_palette_rows({config.favorites, drives, pane(PaneSide::Left), pane(PaneSide::Right),
                          english() ? Lang::En : Lang::Fr}),
      filter);
  size_t selected = clamp_palette_selection(palette_selected, rows.size());
  selected = step_palette_selection(selected, rows.size(), arrow_down_pressed(presses), arrow_up_pressed(presses));

  std::optional<PaletteAction> chosen;
  const ImGuiViewport* view = ImGui::GetMainViewport();
  const ImVec2 area_max(view->WorkPos.x + view->WorkSize.x, view->WorkPos.y + view->WorkSize.y);
  command_palette_window({view->WorkPos, area_max, working, rows, filter, selected, key_pressed(presses, Key::Enter)},
                         chosen, palette_shown);
  if (palette_query) {
    *palette_query = std::move(working);
    palette_selected = selected;
  }
  if (chosen) {
    palette_query.reset();
    run_palette_action(*chosen);
  }
}

void AppState::run_palette_action(const PaletteAction& action) {
  const PaneSide side = active_side;
  const bool show_hidden = config.show_hidden;
  if (const auto* go = std::get_if<palette::GoTo>(&action)) {
    active_tab(side).go_to(go->path, show_hidden);  // a remote or archive tab keeps its root
    return;
  }
  if (const auto* open = std::get_if<palette::OpenTab>(&action)) {
    Pane& p = pane(open->side);
    if (open->index >= p.tabs.size()) return;
    p.active = open->index;
    active_side = open->side;
    return;
  }
  Pane& p = pane(side);
  Tab& tab = p.active_tab();
  switch (std::get<palette::Command>(action).command) {
    case PaletteCommand::NewFolder: ask_new_folder(tab, side, dialog, *this); break;
    case PaletteCommand::NewFile: ask_new_file(tab, side, false, dialog, *this); break;
    case PaletteCommand::Rename: ask_rename(tab, side, dialog, *this); break;
    case PaletteCommand::BatchRename: open_batch_rename(tab, side, dialog, *this); break;
    case PaletteCommand::DeleteToRecycleBin: ask_delete(false); break;
    case PaletteCommand::DeletePermanently: ask_delete(true); break;
    case PaletteCommand::CopyToOtherPane: copy_or_move_to_other_pane(false); break;
    case PaletteCommand::MoveToOtherPane: copy_or_move_to_other_pane(true); break;
    case PaletteCommand::Paste: paste_clipboard_here(); break;
    case PaletteCommand::Refresh: tab.navigate(show_hidden); break;
    case PaletteCommand::ToggleHiddenFiles:
      config.show_hidden = !show_hidden;
      navigate_all_tabs(config.show_hidden);
      save_config_reporting();
      break;
    case PaletteCommand::ToggleSidebar: sidebar_visible = !sidebar_visible; break;
    case PaletteCommand::QuickPreview: quick_view(); break;
    case PaletteCommand::NewTab: p.duplicate_tab(); break;
    case PaletteCommand::CloseTab: close_tab(side, p.active); break;
    case PaletteCommand::CompressToZip:
      compress_selection_to_zip(tab, operations, *this);
      if (ctx) ctx->request_repaint();
      break;
    case PaletteCommand::UndoLastOperation: undo_last(); break;
    case PaletteCommand::OperationsJournal: journal_visible = true; break;
    case PaletteCommand::KeyboardShortcuts: dialog = dialog::Shortcuts{}; break;
    case PaletteCommand::SaveLayout:
      if (!save_layout_to_active_session()) set_status(std::string(status_no_active_session()));
      break;
    case PaletteCommand::TogglePin: tab.pinned = !tab.pinned; break;
    case PaletteCommand::ZoomIn: apply_zoom(ZoomAction::StepUp); break;
    case PaletteCommand::ZoomOut: apply_zoom(ZoomAction::StepDown); break;
    case PaletteCommand::ActualSize: apply_zoom(ZoomAction::ActualSize); break;
    case PaletteCommand::OpenDiagnosticLog:
      if (auto opened = open_log_folder(); !opened) report_error(tr("Cannot open", "Ouverture impossible"), opened.error());
      break;
    // Left out of the list while their subsystems are not in this build
    // (palette_command_available); should one be chosen anyway, say so.
    case PaletteCommand::Edit:
    case PaletteCommand::Search:
    case PaletteCommand::CompareAndSync:
    case PaletteCommand::AnalyzeDiskUsage:
    case PaletteCommand::Connect:
      set_status(not_available_text());
      break;
  }
}

std::optional<size_t> AppState::active_session_slot() const {
  // A slot number beyond the nine (a hand-edited file) could never be
  // written out: it counts as no active session rather than a false "saved".
  if (!config.active_session || *config.active_session >= kSessionSlots) return std::nullopt;
  return config.active_session;
}

bool AppState::save_layout_to_active_session() {
  const std::optional<size_t> slot = active_session_slot();
  if (!slot) return false;
  std::string name = slot_filled(config, *slot) ? config.sessions[*slot]->name : default_session_name(*slot);
  if (auto saved = save_session_slot(config, panes, active_side, *slot, std::move(name)); saved)
    set_status(std::string(status_layout_saved()));
  else
    report_error(tr("Cannot save the session", "Enregistrement de la session impossible"), saved.error());
  return true;
}

}  // namespace quillmoor
