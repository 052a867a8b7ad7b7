// One side of the main window: tab strip, path toolbar and field, filter
// badge and the active tab's listing (details table or icon grid). It draws
// from what it is given and reports what the user did; the caller applies the
// report with apply_pane_view_report (pane_actions.h) after drawing.
#pragma once
#include <filesystem>
#include <vector>

#include <imgui.h>

#include "app/kit/theme.h"
#include "config/config_enums.h"
#include "entries/entry_icons.h"
#include "panes/folder_size.h"
#include "panes/pane.h"
#include "pane_view/pane_actions.h"
#include "platform/repaint_request.h"

namespace quillmoor {

class ThumbLoader;

// What the rows change while they draw, lent for the frame.
struct PaneViewCaches {
  FolderSizeCache& folder_sizes;
  PreviewCache& preview;
  RepaintRequester repaint;  // handed to the folder-size walks
  ThumbLoader* thumbs = nullptr;  // pictures of the hover preview; none: shown as failed
};

struct PaneViewInput {
  Pane& pane;  // the field's text (path_text) is edited in place; nothing else changes while drawing
  PaneSide side;
  bool is_active;
  ViewMode view_mode;
  const ThemePalette& palette;
  const std::vector<fs::path>& favorites;
  bool show_hidden;
  bool focus_path;     // consume a Ctrl+L request for this side
  bool drag_running;   // a drag is already being carried: report no new one
};

struct IconGridMetrics {
  float image_size;
  float tile_width;
  float tile_height;
  bool large;
};
IconGridMetrics icon_grid_metrics(ViewMode mode);
// The height of a listing's first row, or line of tiles, in points.
float listing_first_row_height(ViewMode mode);

// Draws the side into a region of `size` at the current cursor.
PaneViewReport pane_side_view(const PaneViewInput& in, PaneViewCaches& caches, ImVec2 size);

// A drag of pane entries inside the window, carried across frames.
struct PaneDrag {
  PaneSide side;
  std::vector<fs::path> paths;
};
// Once per frame after both sides: the release point (window logical points)
// when the primary button was released this frame, which ends the drag.
std::optional<ImVec2> poll_drag_release(std::optional<PaneDrag>& drag);

}  // namespace quillmoor
