// AppState::update: one frame of the main window, panels in their fixed
// order, each report carried out right after its panel.
//
// [SECTION] first-frame fit
// [SECTION] call points of panels other modules own
// [SECTION] update
#include <SDL.h>
#include <algorithm>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app_state.h"
#include "app/app_state_fit.h"
#include "app/chrome.h"
#include "app/fonts.h"
#include "app/quick_preview.h"
#include "session_slots.h"
#include "app/theme.h"
#include "lang.h"
#include "text_format.h"

namespace quillmoor {

namespace {

// [SECTION] first-frame fit

void first_frame_fit(AppState& app) {
  // Runs each frame until it succeeds once: a failed display query or an empty window size returns
  // before window_fitted is set, so the next frame tries again.
  if (app.window_fitted || !app.window) return;
  int display = SDL_GetWindowDisplayIndex(app.window);
  SDL_Rect monitor;
  if (display < 0 || SDL_GetDisplayBounds(display, &monitor) != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(app.window, &x, &y);
  SDL_GetWindowSize(app.window, &w, &h);
  if (w <= 0 || h <= 0) return;
  app.window_fitted = true;
  // The fit works relative to the monitor's corner. On a monitor starting at x = 1920, a window at
  // 2000 is passed as 80, and the 1920 is added back when the position is set.
  WindowRect now{float(x - monitor.x), float(y - monitor.y), float(w), float(h)};
  WindowFit fit = fit_window_to_monitor(now, float(monitor.w), float(monitor.h));
  if (fit.resize) SDL_SetWindowSize(app.window, int(fit.rect.w), int(fit.rect.h));
  if (fit.resize || fit.move) SDL_SetWindowPosition(app.window, monitor.x + int(fit.rect.x), monitor.y + int(fit.rect.y));
}

// [SECTION] call points of panels other modules own

std::string modified_text(const FileEntry& e) {
  if (!e.modified) return {};
  return format_file_time(*e.modified);
}

// Call point of the pane view: for now each pane is its folder path and a
// plain table of the active tab's visible rows.
void draw_pane(AppState& app, PaneSide side, const ThemePalette& p) {
  Pane& pane = app.pane(side);
  Tab& tab = pane.active_tab();
  // Read before the click test below, so a pane clicked in this frame gets its accent colours in
  // the next one.
  const bool active = app.active_side == side;
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(active ? p.accent : p.border));
  ImGui::BeginChild(side == PaneSide::Left ? "##pane_left" : "##pane_right", ImVec2(0, 0), true);
  // The border is drawn by BeginChild itself, so the colour can go at once and does not leak into
  // the contents.
  ImGui::PopStyleColor();
  // The scrolling table is a child window of its own; without the ChildWindows flag a click on the
  // rows would not count as hovering the pane.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(0)) app.active_side = side;
  // tab strip
  for (size_t i = 0; i < pane.tabs.size(); ++i) {
    if (i) ImGui::SameLine();
    // The part after ## is not shown but keeps the ids apart when two tabs have the same title.
    std::string title = fmt::format("{}{}##tab{}", pane.tabs[i].title(), pane.tabs[i].pinned ? " *" : "", i);
    // The width is measured without the hidden id, since a width of 0 would stretch the first tab
    // over the whole line. `tab` is already bound, so a newly chosen tab's listing appears in the
    // next frame.
    if (ImGui::Selectable(title.c_str(), i == pane.active, 0, ImVec2(ImGui::CalcTextSize(title.c_str(), nullptr, true).x, 0)))
      pane.active = i;
  }
  ImGui::TextColored(to_vec4(p.muted), "%s", tab.path_text.c_str());
  if (tab.filter_active || !tab.filter.empty())
    ImGui::TextColored(to_vec4(p.accent), "%s %s", tr("Filter:", "Filtre :"), tab.filter.c_str());
  if (tab.error) ImGui::TextColored(to_vec4(p.danger), "%s", tab.error->c_str());
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_Resizable;
  if (ImGui::BeginTable("##listing", 3, flags)) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(tr("Name", "Nom"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Size", "Taille"), ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn(tr("Modified", "Modifie"), ImGuiTableColumnFlags_WidthFixed, 130);
    ImGui::TableHeadersRow();
    // Maps table rows to entry indices: with rows {0, 3, 7}, table row 1 is entry 3. The cursor
    // and the row ids use entry indices, not row numbers.
    std::vector<size_t> rows = tab.visible_indices();
    // A double-clicked folder is only noted here and entered after EndTable, so no row is drawn
    // from the entries after go_to has run.
    std::optional<size_t> open;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    // The clipper skips rows out of view, and a skipped cursor row could not scroll itself into
    // view. Its row is forced in before the first Step, as a half-open range: position 40 gives 40
    // to 41. If the filter hides the cursor entry, the request stays pending.
    if (tab.scroll_to_cursor)
      if (auto it = std::ranges::find(rows, tab.cursor); it != rows.end())
        clipper.ForceDisplayRangeByIndices(int(it - rows.begin()), int(it - rows.begin()) + 1);
    while (clipper.Step()) {
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        size_t i = rows[size_t(r)];
        const FileEntry& e = tab.entries[i];
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        bool selected = tab.selection.contains(e.path);
        if (selected) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, to_u32(p.highlight));
        // The cursor uses the lower background layer and the selection the upper one, so a row
        // that is both gets both colours blended.
        if (i == tab.cursor && active) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, to_u32(p.accent_soft));
        std::string label = fmt::format("{}{}##row{}", e.name, e.is_dir && !e.is_parent ? "/" : "", i);
        // AllowDoubleClick makes the second click report too, which the folder test below needs. A
        // click moves the cursor but leaves the selection as it is.
        if (ImGui::Selectable(label.c_str(), i == tab.cursor, ImGuiSelectableFlags_SpanAllColumns |
                                                                 ImGuiSelectableFlags_AllowDoubleClick)) {
          app.active_side = side;
          tab.cursor = i;
          if (ImGui::IsMouseDoubleClicked(0) && (e.is_dir || e.is_parent)) open = i;
        }
        // Done once and then cleared, otherwise each frame would pull the list back and the user
        // could not scroll away from the cursor.
        if (tab.scroll_to_cursor && i == tab.cursor) {
          ImGui::SetScrollHereY();
          tab.scroll_to_cursor = false;
        }
        ImGui::TableSetColumnIndex(1);
        if (!e.is_dir) ImGui::TextUnformatted(format_size(e.size).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted(modified_text(e).c_str());
      }
    }
    ImGui::EndTable();
    if (open) {
      // A copy, because the entry it comes from belongs to the tab that go_to is about to change.
      fs::path target = tab.entries[*open].path;
      tab.go_to(std::move(target), app.config.show_hidden);
    }
  }
  ImGui::EndChild();
}

void draw_panes(AppState& app, const ThemePalette& p) {
  float w = ImGui::GetContentRegionAvail().x;
  // Half the width, but at least 220 for the left pane: 1000 gives 500, while 400 gives 220 and
  // leaves the right pane the rest. The inner max keeps the upper bound from falling below the
  // lower one, which std::clamp does not allow.
  float left = std::clamp(w * 0.5f, 220.0f, std::max(w - 220.0f, 220.0f));
  ImGui::BeginChild("##left_pane_split", ImVec2(left, 0), false);
  draw_pane(app, PaneSide::Left, p);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##right_pane_split", ImVec2(0, 0), false);
  draw_pane(app, PaneSide::Right, p);
  ImGui::EndChild();
}

// Call point of the transfers bar / queue panel: one text row per operation
// until the real panels land.
void draw_operations_panel(AppState& app, const ThemePalette& p) {
  for (const QueuedOperation& op : app.operations.operations) {
    // Finished is tested first, so a leftover wait reason no longer shows; a running operation
    // shows its count, such as 3/10.
    std::string state = op.finished ? (op.cancelled ? tr("cancelled", "annulee") : tr("done", "terminee"))
                        : op.wait_reason ? tr("waiting", "en attente")
                                         : fmt::format("{}/{}", op.files_done, op.files_total);
    ImGui::TextColored(to_vec4(op.errors.empty() ? p.text : p.warning), "%s  %s  %s", op.label.c_str(),
                       state.c_str(), op.current_item.c_str());
  }
}

// Until the dialogs module lands: the name field and its two buttons.
void draw_session_name_dialog(AppState& app, modal::SessionName& s) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + view->WorkSize.x / 2, view->WorkPos.y + view->WorkSize.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(360, 0));
  ImGui::Begin("##session_name_dialog", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextUnformatted(tr("Session name", "Nom de la session"));
  // Only on the first frame, so that the focus can move on to the buttons afterwards.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool enter = ImGui::InputText("##session_name", &s.name, ImGuiInputTextFlags_EnterReturnsTrue);
  // The button comes first in the expression: with `enter` first, || would skip drawing it in the
  // frame Enter is pressed. The Cancel line follows the same order.
  bool ok = ImGui::Button("OK") || enter;
  ImGui::SameLine();
  bool cancel = ImGui::Button(tr("Cancel", "Annuler")) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
  ImGui::End();
  if (ok) {
    // `s` lives inside app.dialog and dies when None is assigned, hence the copy. The dialog is
    // closed before confirming, so a dialog set by confirm_session_name is not wiped out.
    modal::SessionName done = s;
    app.dialog = modal::None{};
    confirm_session_name(app, done);
  } else if (cancel) {
    app.dialog = modal::None{};
  }
}

// Call point of the modal dialogs host: the two dialogs the application
// object opens itself, drawn plainly until the dialogs module lands.
void draw_modal_dialog(AppState& app, const ThemePalette& p) {
  std::string title, text;
  if (std::holds_alternative<modal::About>(app.dialog)) {
    title = version_text();
    text = tr("Dual-pane file manager.", "Gestionnaire de fichiers a deux panneaux.");
  } else if (auto* m = std::get_if<modal::Message>(&app.dialog)) {
    title = m->title;
    text = m->text;
  } else if (auto* s = std::get_if<modal::SessionName>(&app.dialog)) {
    draw_session_name_dialog(app, *s);
    // Returns at once, since the call may have replaced the dialog that `s` points into.
    return;
  } else {
    return;
  }
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + view->WorkSize.x / 2, view->WorkPos.y + view->WorkSize.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::Begin("##modal_dialog", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextColored(to_vec4(p.text), "%s", title.c_str());
  ImGui::Separator();
  ImGui::TextWrapped("%s", text.c_str());
  if (ImGui::Button("OK", ImVec2(-1, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
    app.dialog = modal::None{};
  ImGui::End();
}

// Opens a child with its own fill and padding, both dropped again before the contents are drawn.
// The caller must end it with EndChild. A height of 0 takes the space that is left.
void begin_panel(const char* id, float height, Color32 fill, ImVec2 padding) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  // Without AlwaysUseWindowPadding, ImGui ignores the padding of a child that has no border.
  ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding |
                                                      ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

}  // namespace

// [SECTION] update

void AppState::update(GuiContext& gui) {
  ++frames_drawn;
  // 1-2. first-frame fit, then the keys
  first_frame_fit(*this);
  // Keys come before the zoom and the palette are read and before any panel is drawn, so this
  // frame already shows their effect.
  handle_keys(gui, gui.input);
  // 3. the file named after --view waits for the viewer windows
  const float z = ui_zoom();
  const ThemePalette p = current_palette();
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(view->WorkPos);
  ImGui::SetNextWindowSize(view->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(p.bg));
  ImGui::Begin("##main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor();
  // The zero spacing ends here, so the panels below are separated by the normal ItemSpacing, which
  // `gaps` counts further down.
  ImGui::PopStyleVar(2);

  // 4. "toolbar"
  begin_panel("##toolbar", 38 * z, p.panel, ImVec2(10 * z, 0));
  ToolbarActions toolbar = top_toolbar(*this, p);
  ImGui::EndChild();
  // Panels return what the user asked for, and it is carried out once the panel is closed; the
  // panels after it see the new state in the same frame.
  apply_toolbar_actions(*this, toolbar);
  // 5. "session_bar"
  begin_panel("##session_bar", 30 * z, p.panel, ImVec2(8 * z, 2 * z));
  SessionBarActions sessions = session_tabs_bar(*this, p);
  ImGui::EndChild();
  apply_session_bar_actions(*this, sessions);

  // bottom panels are measured first, drawn after the middle
  const float status_h = 26 * z;
  const size_t n_ops = operations.operations.size();
  float ops_h = 0;
  // Grows with the number of operations up to a cap. Three give 64 * 3 + 72 = 264 expanded or 84 *
  // 3 + 16 = 268 collapsed, before zoom; the cap applies from six expanded or four collapsed.
  if (n_ops)
    ops_h = ops_queue_expanded ? std::min(64.0f * float(n_ops) + 72, 416.0f) * z
                               : std::min(84.0f * float(n_ops) + 16, 268.8f) * z;
  // An empty journal switches its flag off, so a later entry alone does not bring the panel back
  // here.
  if (journal_visible && journal.entries.empty()) journal_visible = false;
  const float journal_h = journal_visible ? std::min(56.0f * float(journal.entries.size()) + 40, 308.0f) * z : 0;
  // One gap above the status bar and one more for each optional panel shown: with both there are
  // three.
  const float gaps = ImGui::GetStyle().ItemSpacing.y * float(1 + (ops_h > 0) + (journal_h > 0));
  // The floor of 50 also keeps the height above zero: BeginChild would take 0 as all the remaining
  // space and a negative value as a distance from the bottom edge.
  const float middle_h = std::max(ImGui::GetContentRegionAvail().y - status_h - ops_h - journal_h - gaps, 50.0f);

  // 10-11. "sidebar" and the central area with the panes
  ImGui::BeginChild("##middle", ImVec2(0, middle_h), false, ImGuiWindowFlags_NoScrollbar);
  if (sidebar_visible) {
    // Drives are read only while the sidebar is shown, and before it is drawn.
    refresh_drive_list();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * z, 2 * z));
    ImGui::BeginChild("##sidebar", ImVec2(224 * z, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    SidebarAction side_action = sidebar_panel(*this, p);
    ImGui::EndChild();
    apply_sidebar_action(*this, side_action);
    ImGui::SameLine();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * z, 8 * z));
  // Unlike the panel styles, these two stay in force while the panes are drawn and are popped
  // after the child ends.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * z, 4 * z));
  ImGui::BeginChild("##central", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  draw_panes(*this, p);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::EndChild();

  // 9. "journal_panel", 7. "ops_bar" / "ops_queue", 6. "status_bar", top to bottom on screen
  if (journal_h > 0) {
    begin_panel("##journal_panel", journal_h, p.panel, ImVec2(0, 0));
    ImGui::EndChild();  // call point: journal_panel
  }
  if (ops_h > 0) {
    // The two layouts have separate ids, so ImGui keeps separate window state, such as scrolling,
    // for each.
    begin_panel(ops_queue_expanded ? "##ops_queue" : "##ops_bar", ops_h, p.panel,
                ops_queue_expanded ? ImVec2(0, 0) : ImVec2(12 * z, 8 * z));
    draw_operations_panel(*this, p);
    ImGui::EndChild();
  }
  // Takes what is left at the bottom, for which status_h was set aside above.
  begin_panel("##status_bar", 0, p.bg, ImVec2(6 * z, 2 * z));
  ZoomAction zoom = function_key_bar(*this, p);
  ImGui::EndChild();
  // `z` was read at the start of the frame, so a zoom chosen here changes the layout from the next
  // frame on.
  apply_zoom(zoom);
  ImGui::End();

  // 12. the modal dialog host
  draw_modal_dialog(*this, p);
}

void AppState::refresh_drive_list() {
  auto now = std::chrono::steady_clock::now();
  // The list is read again after six seconds: read at 10 s, it is kept until just before 16 s. In
  // between only drive_space is refreshed, and a true answer asks for another frame, since the
  // loop sleeps otherwise.
  if (now < drives_refreshed_at || now - drives_refreshed_at < std::chrono::seconds(6)) {
    if (drive_space.refresh(drives) && ctx) ctx->request_repaint();
    return;
  }
  drives = list_drives();
  drive_space.refresh(drives);
  // `now` was taken before the drives were listed, so the time a slow listing takes counts towards
  // the six seconds.
  drives_refreshed_at = now;
}

}  // namespace quillmoor
