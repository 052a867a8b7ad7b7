// The search, compare and disk usage windows as the main frame hosts them:
// opening, the per-frame drains and the requests their windows raise.
#include <imgui.h>

#include "app/app_state/app_state.h"
#include "app/compare_window/compare_window.h"
#include "app/disk_usage_window/disk_usage_window.h"
#include "app/search_window/search_window.h"

namespace quillmoor {

void AppState::open_search_window() {
  if (search) cancel_search(*search);
  search = new_search_state(active_tab().path);
}

void AppState::open_compare_window() {
  // The state it replaces lets its jobs run on unheard; their flags stay down.
  compare = open_compare_state(active_tab(PaneSide::Left).path, active_tab(PaneSide::Right).path);
}

void AppState::open_disk_usage_for_drive() {
  const Tab& tab = active_tab();
  if (!tab.is_local()) return;
  open_disk_usage_window(disk_usage, disk_usage_volume_root(tab.path));
}

void AppState::poll_search(GuiContext& gui) {
  if (!search || !search->job) return;
  if (poll_search_state(*search)) {
    if (gui.window_hidden)
      gui.request_repaint_after(std::chrono::milliseconds(250));
    else
      gui.request_repaint();
  }
}

void AppState::poll_compare(GuiContext& gui) {
  if (!compare) return;
  if (poll_compare_state(*compare)) gui.request_repaint();
}

void AppState::poll_disk_usage(GuiContext&) {
  if (!disk_usage) return;
  poll_disk_usage_window(*disk_usage);
}

void AppState::tool_windows(const ThemePalette& p) {
  if (search) {
    SearchRequests r;
    show_search_window(*search, r, p, shown_controls);
    if (r.close) {
      cancel_search(*search);
      search.reset();
    } else {
      if (r.cancel) cancel_search(*search);
      if (r.start)
        if (auto error = start_search_from_fields(*search)) report_error(error->title, error->detail);
      if (r.show_in_pane) {
        active_tab().go_to(r.show_in_pane->first, config.show_hidden);
        focus_entry(active_side, r.show_in_pane->second);
      }
      if (r.open_in_editor)
        edit_target(edit_target_for(active_tab(), active_side, r.open_in_editor->first), r.open_in_editor->second);
    }
  }
  if (compare) {
    const bool was_sha256 = compare->use_sha256;
    CompareRequests r;
    show_compare_window(*compare, r, p, shown_controls);
    if (!carry_out_compare_requests(*compare, r, was_sha256)) compare.reset();
  }
}

void AppState::disk_usage_window_step(const ThemePalette& p) {
  if (!disk_usage) return;
  DiskUsageRequests r;
  show_disk_usage_window(*disk_usage, r, p, shown_controls);
  // The spinner turns, and the counters move, only in frames that are drawn.
  if (disk_usage->scanning && ctx) ctx->request_repaint();
  carry_out_disk_usage_requests(disk_usage, r);
}

}  // namespace quillmoor
