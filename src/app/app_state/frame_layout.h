// Widths of the main window's two resizable splits, as plain numbers in
// interface points (before the zoom).
#pragma once

#include <algorithm>
#include <optional>

namespace quillmoor {

struct WidthRange {
  float min = 0, max = 0;
  float clamp(float width) const { return std::clamp(width, min, max); }
};

inline constexpr float kSidebarDefaultWidth = 224;
inline constexpr WidthRange kSidebarWidths{180, 480};
inline constexpr float kPaneMinWidth = 220;
// Both panes at their least, the central area's margins and the gap between them.
inline constexpr float kPanesMinRoom = 2 * kPaneMinWidth + 2 * 8 + 8;

// The sidebar's range in a main window `window` wide: it gives up width
// (down to its least) before the panes do, so a narrow or zoomed window
// keeps its panes.
inline WidthRange sidebar_widths(float window) {
  return {kSidebarWidths.min, std::clamp(window - kPanesMinRoom, kSidebarWidths.min, kSidebarWidths.max)};
}

// A window too narrow for the sidebar at its least beside both panes at
// theirs folds it away (it stays switched on, and shows again with room).
inline bool sidebar_fits(float window) { return window >= kSidebarWidths.min + kPanesMinRoom; }

// The left pane takes half of `avail` (the central area's width), leaving at
// least 220 to each pane while there is room for both, and half each when
// there is not: a pane never runs past the central area.
inline WidthRange pane_split_range(float avail) {
  const float half = avail * 0.5f;
  return {std::min(kPaneMinWidth, half), std::max(avail - kPaneMinWidth, half)};
}

inline float left_pane_width(std::optional<float> dragged, float avail) {
  const WidthRange range = pane_split_range(avail);
  return range.clamp(dragged.value_or(avail * 0.5f));
}

}  // namespace quillmoor
