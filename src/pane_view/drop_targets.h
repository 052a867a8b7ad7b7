// Drops inside the window: which folder or pane lies under a release point,
// and what a drop there means (refused, asked, or copied at once).
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config_enums.h"

namespace quillmoor {

namespace fs = std::filesystem;
struct Tab;

// Window logical points; edges belong to the rectangle.
struct DropRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool contains(float x, float y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
};

// One folder row or tile of a drawn listing (".." gives the parent folder).
struct DropZone {
  fs::path folder;
  DropRect rect;
};

struct DropOnFolder {
  fs::path folder;
  bool operator==(const DropOnFolder&) const = default;
};
struct DropOnPane {
  PaneSide side;
  bool operator==(const DropOnPane&) const = default;
};
using DropTarget = std::variant<DropOnFolder, DropOnPane>;

using PaneRects = std::array<std::optional<DropRect>, 2>;  // by side_index

// The folder row under the point in either pane (never one of the dragged
// paths), else the other pane's area, else none.
std::optional<DropTarget> drop_target_at(float x, float y, const std::vector<DropZone>& left,
                                         const std::vector<DropZone>& right, const PaneRects& pane_rects,
                                         PaneSide source, const std::vector<fs::path>& dragged);

// The comparison text of a path: '/' separators, trailing ones removed,
// letter case kept (names differing in case are different files here).
std::string normalize_drop_path(const fs::path& path);

// "None", or Some(Folder("...")) / Some(PaneFolder(Left)).
std::string describe_drop_target(const std::optional<DropTarget>& target);

struct DropRefused {
  std::string status;  // status line text
};
// The other pane shows a server or an archive: run the F5 copy rules from
// the source side (it becomes the active side first).
struct DropCopyToOtherPane {};
// Same volume: ask whether to copy or move (the ConfirmDrop dialog).
struct DropAskCopyOrMove {
  std::vector<fs::path> paths;
  fs::path destination;
};
// Another volume: queue a copy at once.
struct DropQueueCopy {
  std::vector<fs::path> paths;
  fs::path destination;
};
using DropPlan = std::variant<DropRefused, DropCopyToOtherPane, DropAskCopyOrMove, DropQueueCopy>;

// `target_pane_tab` is the active tab of the pane a DropOnPane names.
DropPlan plan_drop(const std::vector<fs::path>& paths, const DropTarget& target, const Tab* target_pane_tab);

// The Debug log line of a released drag.
std::string drop_log_line(int x, int y, float pixels_per_point, std::optional<std::array<float, 2>> via_window,
                          std::optional<std::array<float, 2>> via_viewport, const std::optional<DropTarget>& target);

}  // namespace quillmoor
