/*
 * Finds what lies under a release point and decides what a drop there leads to. drop_target_at
 * turns the point into a folder or pane target, and plan_drop turns that target and the dragged
 * paths into a plan the caller carries out; no file is touched here. The remaining functions put a
 * released drag into words for the log.
 */
#include "pane_view/drop_targets.h"

#include <fmt/format.h>

#include "text/lang.h"
#include "entries/paths.h"
#include "quillops/operation.h"
#include "panes/pane.h"

namespace quillmoor {

namespace {

bool is_dragged(const fs::path& folder, const std::vector<fs::path>& dragged) {
  for (const fs::path& p : dragged)
    if (path_equal(p, folder)) return true;
  return false;
}

std::optional<DropTarget> folder_under(float x, float y, const std::vector<DropZone>& left,
                                       const std::vector<DropZone>& right, const std::vector<fs::path>& dragged) {
  // The first match wins, left pane before right. A dragged folder's own zone is passed over
  // without ending the search, so a release on it can still count as a drop on the pane behind it.
  for (const auto* zones : {&left, &right})
    for (const DropZone& z : *zones)
      if (z.rect.contains(x, y) && !is_dragged(z.folder, dragged)) return DropOnFolder{z.folder};
  return std::nullopt;
}

std::string float_text(float v) {
  std::string s = fmt::format("{}", v);
  // fmt prints 3.0f as "3", which becomes "3.0" here. The 'e' leaves exponents alone, and the 'n'
  // does the same for "nan" and "inf".
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string point_text(std::optional<std::array<float, 2>> p) {
  if (!p) return "None";
  return fmt::format("Some(({}, {}))", float_text((*p)[0]), float_text((*p)[1]));
}

}  // namespace

std::optional<DropTarget> drop_target_at(float x, float y, const std::vector<DropZone>& left,
                                         const std::vector<DropZone>& right, const PaneRects& pane_rects,
                                         PaneSide source, const std::vector<fs::path>& dragged) {
  // Folder rows count in both panes, but a bare pane area only on the side opposite the source: a
  // release on empty space in the source pane gives no target.
  if (auto folder = folder_under(x, y, left, right, dragged)) return folder;
  PaneSide other = other_side(source);
  const auto& rect = pane_rects[side_index(other)];
  if (rect && rect->contains(x, y)) return DropOnPane{other};
  return std::nullopt;
}

std::string normalize_drop_path(const fs::path& path) {
  // The root "/" becomes an empty text, which plan_drop's prefix test relies on: with "/" added it
  // is again the start of every absolute path.
  std::string text = utf8_lossy(path.native());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string describe_drop_target(const std::optional<DropTarget>& target) {
  if (!target) return "None";
  if (const auto* f = std::get_if<DropOnFolder>(&*target)) {
    std::string quoted;
    for (char c : utf8_lossy(f->folder.native())) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    return fmt::format("Some(Folder(\"{}\"))", quoted);
  }
  return fmt::format("Some(PaneFolder({}))", std::get<DropOnPane>(*target).side == PaneSide::Left ? "Left" : "Right");
}

DropPlan plan_drop(const std::vector<fs::path>& paths, const DropTarget& target, const Tab* target_pane_tab) {
  fs::path destination;
  if (std::holds_alternative<DropOnPane>(target)) {
    if (!target_pane_tab) return DropRefused{};
    // This comes before the path checks below, which only make sense for a local destination.
    if (!target_pane_tab->is_local()) return DropCopyToOtherPane{};
    destination = target_pane_tab->path;
  } else {
    destination = std::get<DropOnFolder>(target).folder;
  }
  const std::string d = normalize_drop_path(destination);
  // Starting from false for an empty list keeps "already in that folder" from being reported when
  // nothing was dragged.
  bool all_there = !paths.empty();
  for (const fs::path& p : paths) {
    auto parent = path_parent(p);
    // One item from elsewhere is enough to go on: /a/x and /b/y dropped on /a are not refused
    // here, while /a/x alone is.
    if (!parent || normalize_drop_path(*parent) != d) all_there = false;
  }
  if (all_there)
    return DropRefused{tr("These items are already in that folder.", "Ces elements sont deja dans ce dossier.")};
  for (const fs::path& p : paths) {
    std::string n = normalize_drop_path(p);
    // The added "/" makes the match stop at a whole name: /data/a may be dropped into /data/ab,
    // but not into /data/a/sub.
    if (n == d || d.starts_with(n + "/"))
      return DropRefused{tr("Cannot drop a folder into itself.", "Impossible de deposer un dossier dans lui-meme.")};
  }
  // The first path stands for the whole drag. When either volume is unknown, the plan is a copy
  // without a question.
  std::optional<std::string> a = paths.empty() ? std::nullopt : quillops::path_volume_prefix(paths.front());
  std::optional<std::string> b = quillops::path_volume_prefix(destination);
  if (a && b && *a == *b) return DropAskCopyOrMove{paths, destination};
  return DropQueueCopy{paths, destination};
}

std::string drop_log_line(int x, int y, float pixels_per_point, std::optional<std::array<float, 2>> via_window,
                          std::optional<std::array<float, 2>> via_viewport, const std::optional<DropTarget>& target) {
  return fmt::format("Glisser-deposer relache : curseur=({}, {}) ppp={} via_hwnd={} via_viewport={} cible={}", x, y,
                     pixels_per_point, point_text(via_window), point_text(via_viewport),
                     describe_drop_target(target));
}

}  // namespace quillmoor
