// One side of the main window: an ordered, never empty list of tabs and the
// index of the one shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/config_enums.h"
#include "panes/tab.h"

namespace quillmoor {

// "Left" / "Right", as the session records and diagnostics write it.
std::string_view pane_side_name(PaneSide side);
inline size_t side_index(PaneSide side) { return side == PaneSide::Left ? 0 : 1; }
inline PaneSide other_side(PaneSide side) { return side == PaneSide::Left ? PaneSide::Right : PaneSide::Left; }

struct Pane {
  std::vector<Tab> tabs;
  size_t active = 0;

  // One tab on `folder`.
  explicit Pane(fs::path folder);

  // Appends a fresh tab on the active tab's path and shows it; returns the
  // new number of tabs.
  size_t duplicate_tab();
  // Removes the tab at `index` when it exists and is not the last one.
  // Pinned tabs are the caller's business.
  void remove_tab(size_t index);
  // Shows the tab at `index`; false (nothing changes) when there is none.
  bool show_tab(size_t index);
  // The tab before or after the shown one, wrapping around at the ends.
  void show_previous_tab();
  void show_next_tab();

  // An out-of-range `active` is a broken invariant: the program stops.
  Tab& active_tab();
  const Tab& active_tab() const;
};

}  // namespace quillmoor
