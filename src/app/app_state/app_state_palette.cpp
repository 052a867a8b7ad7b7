// The command palette's frame step and what each of its rows does. The list
// is rebuilt every frame; only the query and the selected row survive.
#include <imgui.h>

#include "app/app_state/app_state.h"
#include "app/command_palette/command_palette_window.h"
#include "chrome/commands.h"
#include "text/lang.h"
#include "shell/session_slots.h"

namespace quillmoor {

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
      build_palette_rows({config.favorites, drives, pane(PaneSide::Left), pane(PaneSide::Right), interface_lang()}),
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
    if (pane(open->side).show_tab(open->index)) active_side = open->side;
    return;
  }
  run_command(palette_command_row(std::get<palette::Command>(action).command).runs, side, show_hidden);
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
