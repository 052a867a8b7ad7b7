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

#include "app/app_state/app_state.h"
#include "app/app_state/app_state_fit.h"
#include "app/app_state/chrome_apply.h"
#include "app/chrome/chrome.h"
#include "app/actions/dialogs.h"
#include "app/transfers/journal_panel.h"
#include "app/pane_view/pane_view.h"
#include "app/transfers/transfers.h"
#include "app/video_window/video_compress_bar.h"
#include "app/video_window/video_compress_window.h"
#include "app/kit/fonts.h"
#include "app/kit/modal_input.h"
#include "app/kit/text_field.h"
#include "app/chrome/quick_preview.h"
#include "shell/session_slots.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "queue/journal_row.h"
#include "text/lang.h"
#include "queue/operations_queue_requests.h"

namespace quillmoor {

namespace {

// [SECTION] first-frame fit

void first_frame_fit(AppState& app) {
  if (app.window_fitted || !app.window) return;
  int display = SDL_GetWindowDisplayIndex(app.window);
  SDL_Rect monitor;
  if (display < 0 || SDL_GetDisplayBounds(display, &monitor) != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(app.window, &x, &y);
  SDL_GetWindowSize(app.window, &w, &h);
  if (w <= 0 || h <= 0) return;
  app.window_fitted = true;
  WindowRect now{float(x - monitor.x), float(y - monitor.y), float(w), float(h)};
  WindowFit fit = fit_window_to_monitor(now, float(monitor.w), float(monitor.h));
  if (fit.resize) SDL_SetWindowSize(app.window, int(fit.rect.w), int(fit.rect.h));
  if (fit.resize || fit.move) SDL_SetWindowPosition(app.window, monitor.x + int(fit.rect.x), monitor.y + int(fit.rect.y));
}

// [SECTION] call points of panels other modules own

// One side through the pane view, its report applied and its requests
// carried out in order.
void draw_side(AppState& app, PaneSide side, const ThemePalette& p, ImVec2 size) {
  const bool focus = app.path_focus_request == side;
  if (focus) app.path_focus_request.reset();
  Pane& pane = app.pane(side);
  PaneViewCaches caches{app.folder_sizes, app.preview_cache, app.repaint_requester(), &app.thumb_loader};
  PaneViewReport r = pane_side_view(PaneViewInput{pane, side, app.active_side == side, app.config.view_mode, p,
                                                  app.config.favorites, app.config.show_hidden, focus,
                                                  app.drag.has_value()},
                                    caches, size);
  PaneOutcome out;
  apply_pane_view_report(pane, side, app.config.favorites, app.config.show_hidden, r, out);
  if (out.make_active) app.active_side = side;
  for (PaneRequest& request : out.requests) app.carry_out_pane_request(std::move(request));
  app.drop_targets[side_index(side)] = std::move(r.drop_zones);
  app.pane_rects[side_index(side)] = r.pane_rect;
}

// The gap between the panes is the split's grab strip.
void pane_split_view(AppState& app, const ThemePalette& p, float z) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float room = (avail.x - gap) / z;
  const float left = left_pane_width(app.pane_split_width, room) * z;
  const float from = ImGui::GetCursorScreenPos().x;
  draw_side(app, PaneSide::Left, p, ImVec2(left, avail.y));
  ImGui::SameLine(0, 0);
  if (auto pointer = edge_strip("##pane_split", ImVec2(gap, avail.y), from, p.transparent, p.border))
    app.pane_split_width = pane_split_range(room).clamp((*pointer - gap * 0.5f) / z);
  ImGui::SameLine(0, 0);
  draw_side(app, PaneSide::Right, p, ImVec2(std::max(avail.x - left - gap, 1.0f), avail.y));
  std::optional<PaneDrag> carried = app.drag;
  if (auto point = poll_drag_release(app.drag); point && carried) app.drop_dragged(*carried, point->x, point->y);
}

// The "sidebar" panel and the strip at its right edge that resizes it.
void sidebar_view(AppState& app, const ThemePalette& p, float z) {
  // The panel's last few points are the strip that resizes it.
  const float strip = 4 * z;
  const float from = ImGui::GetCursorScreenPos().x;
  const WidthRange widths = sidebar_widths(ImGui::GetContentRegionAvail().x / z);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * z, 2 * z));
  ImGui::BeginChild("##sidebar", ImVec2(widths.clamp(app.sidebar_width) * z - strip, 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  SidebarAction side_action = sidebar_panel(app.chrome_view(), p);
  ImGui::EndChild();
  apply_sidebar_action(app, side_action);
  ImGui::SameLine(0, 0);
  const ImVec2 strip_size(strip, ImGui::GetContentRegionAvail().y);
  if (auto pointer = edge_strip("##sidebar_edge", strip_size, from, p.panel, p.border))
    app.sidebar_width = widths.clamp((*pointer + strip * 0.5f) / z);
  ImGui::SameLine(0, 0);
}

void begin_panel(const char* id, float height, Color32 fill, ImVec2 padding) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding |
                                                      ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

}  // namespace

// [SECTION] update

void AppState::update(GuiContext& gui) {
  ++frames_drawn;
  kit_set_typed_text(gui.input.texts);
  // A modal window shown in the frame before takes the mouse and the keyboard.
  keep_input_in_modal_windows();
  // 1-2. first-frame fit, then the keys
  first_frame_fit(*this);
  handle_keys(gui, gui.input);
  // A modal window (perhaps opened by those keys) owns the keyboard, and what it covers takes no input.
  const bool behind_dialog = modal_shown();
  if (dialog) keep_keys_in_dialog();
  // A click that closes a menu also acts where it lands.
  if (!behind_dialog) let_clicks_through_menus();
  // 3. the file named after --view waits for the viewer windows
  if (pending_view_file) {
    const fs::path file = std::move(*pending_view_file);
    pending_view_file.reset();
    open_file(file, true);
    // Not taken by a viewer (the file opened elsewhere): its memory goes.
    if (early_view_decode && early_view_decode->slot) early_view_decode->slot->abandon();
    early_view_decode.reset();
  }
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
  ImGui::PopStyleVar(2);
  begin_behind_dialog(behind_dialog);

  // 4. "toolbar"
  begin_panel("##toolbar", 38 * z, p.panel, ImVec2(10 * z, 0));
  ToolbarActions toolbar = top_toolbar(chrome_view(), p);
  ImGui::EndChild();
  apply_toolbar_actions(*this, toolbar);
  // 5. "session_bar"
  begin_panel("##session_bar", 30 * z, p.panel, ImVec2(8 * z, 2 * z));
  SessionBarActions sessions = session_tabs_bar(chrome_view(), p, shown_controls);
  ImGui::EndChild();
  apply_session_bar_actions(*this, sessions);

  // bottom panels are measured first, drawn after the middle
  const float status_h = 26 * z;
  const size_t n_ops = operations.operations.size();
  float ops_h = 0;
  if (n_ops) ops_h = (ops_queue_expanded ? queue_panel_height(n_ops) : transfers_bar_height(n_ops)) * z;
  if (journal_panel_open && journal.entries.empty()) journal_panel_open = false;
  const float journal_h = journal_panel_open ? journal_panel_height(journal.entries.size()) * z : 0;
  const std::vector<size_t> minimized_videos = minimized_video_jobs(videos);
  const float video_h = video_bar_height(minimized_videos.size()) * z;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  float first = 0;
  if (n_ops) first = (ops_queue_expanded ? queue_panel_height(1) : transfers_bar_height(1)) * z;
  if (video_h > 0) first = std::max(first, video_bar_height(1) * z);
  if (journal_h > 0) first = std::max(first, journal_panel_height(1) * z);
  const BottomBars natural{ops_h, video_h, journal_h, first};
  const float bar_gaps = spacing * float((ops_h > 0) + (journal_h > 0) + (video_h > 0));
  // Between the session bar and the status bar: the panes and the bars below
  // them, which scroll there when the window is too short for their least.
  const BodyHeight body = body_height(ImGui::GetContentRegionAvail().y - status_h - spacing, natural, bar_gaps, z,
                                      listing_first_row_height(config.view_mode));
  ImGui::BeginChild("##body", ImVec2(0, body.shown), false, body.scrolls() ? 0 : ImGuiWindowFlags_NoScrollbar);
  const float room = body.laid_out - bar_gaps;
  const BottomBars bars = body.scrolls() ? bars_at_first_entry(natural) : fit_bottom_bars(natural, room, z);
  const float middle_h = std::max(room - bars.total(), 50.0f);

  // 10-11. "sidebar" and the central area with the panes
  ImGui::BeginChild("##middle", ImVec2(0, middle_h), false, ImGuiWindowFlags_NoScrollbar);
  if (sidebar_visible && sidebar_fits(ImGui::GetContentRegionAvail().x / z)) {
    refresh_drive_list();
    sidebar_view(*this, p, z);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * z, 8 * z));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * z, 4 * z));
  ImGui::BeginChild("##central", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  pane_split_view(*this, p, z);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::EndChild();

  // 9. "journal_panel", 7. "ops_bar" / "ops_queue", 6. "status_bar", top to bottom on screen
  if (journal_h > 0) {
    JournalPanelOutput o;
    draw_journal_panel(journal, p, MonoClock::now(), o, shown_controls, bars.journal);
    UndoResult r = apply_journal_panel_output(journal, operations, undo_context, o, journal_panel_open);
    if (r.status) set_status(*r.status);
    if (r.reload_tabs) reload_all_tabs();
  }
  // 8. "video_compress_bar": minimized compression jobs
  if (video_h > 0) {
    begin_panel("##video_compress_bar", bars.video, p.panel, ImVec2(12 * z, 8 * z));
    VideoJobRequests requests;
    video_jobs_panel(minimized_videos, videos, p, requests);
    ImGui::EndChild();
    apply_video_requests_now(requests);
  }
  if (ops_h > 0) {
    if (ops_queue_expanded) {
      QueuePanelOutput o;
      draw_ops_queue_panel(operations, p, o, shown_controls, bars.ops);
      apply_queue_panel_output(operations, std::move(o), ops_queue_expanded);
    } else {
      TransfersBarOutput o;
      draw_transfers_bar(operations, p, o, shown_controls, bars.ops);
      apply_transfers_bar_output(operations, std::move(o));
    }
    // A job's question that just came, in a middle that scrolls, is brought
    // into view once; the user may scroll away from it after.
    const bool asking = std::ranges::any_of(operations.operations, [](const QueuedOperation& op) {
      return op.pending_conflict.has_value() || op.pending_trash_failed.has_value();
    });
    ImGuiStorage* seen = ImGui::GetStateStorage();
    const ImGuiID asked = ImGui::GetID("##asking");
    if (asking && !seen->GetBool(asked) && body.scrolls()) ImGui::SetScrollHereY(1.0f);
    seen->SetBool(asked, asking);
  }
  ImGui::EndChild();
  begin_panel("##status_bar", status_h, p.bg, ImVec2(6 * z, 2 * z));
  ZoomAction zoom = function_key_bar(chrome_view(), p);
  ImGui::EndChild();
  apply_zoom(zoom);
  end_behind_dialog(behind_dialog);
  ImGui::End();

  // 12. the modal dialog host
  const ShownPath shown = [this](const fs::path& path) {
    for (const Pane& pane : panes)
      for (const Tab& tab : pane.tabs)
        if (auto text = tab.shown_text_of(path)) return std::move(*text);
    return path_display_text(path);
  };
  if (auto outcome = show_dialogs(dialog, config, shown)) carry_out_dialog(std::move(*outcome));
  // 13. the quick-preview window
  if (quick_preview) quick_preview_window(*this, p);
  // 14. the editor window
  editor_frame(p);
  // 15. a window per compression job that is not minimized
  {
    VideoJobRequests requests;
    for (VideoCompressJob& job : videos.video_jobs)
      if (!job.minimized) video_compress_window(job, p, requests);
    apply_video_requests_now(requests);
  }
  // 16. search and compare, the connection form and its key questions, disk usage
  tool_windows(p);
  connect_windows(p);
  disk_usage_window_step(p);
  // 17. the command palette, after the other floating windows
  show_command_palette(gui);
  // the image convert dialog of the main window
  convert_dialog_step(p, escape_pressed(gui.input.presses));
  // last: the viewer windows, each drawn within this frame
  draw_viewer_windows();
  wake_on_background_messages();
}

void AppState::refresh_drive_list() {
  auto now = std::chrono::steady_clock::now();
  if (now < drives_refreshed_at || now - drives_refreshed_at < std::chrono::seconds(6)) {
    if (drive_space.refresh(drives) && ctx) ctx->request_repaint();
    return;
  }
  drives = list_drives();
  drive_space.refresh(drives);
  drives_refreshed_at = now;
}

}  // namespace quillmoor
