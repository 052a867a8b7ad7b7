// Widths of the main window's two resizable splits, as plain numbers in
// interface points (before the zoom).
#pragma once

#include <algorithm>
#include <cmath>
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

// The heights of the bars below the panes: the operations bar or queue
// panel, the compression bar and the journal panel (0 for one not shown).
struct BottomBars {
  float ops = 0, video = 0, journal = 0;
  // The height of the tallest one's first entry (a transfers block, a queue
  // row under the queue panel's head and foot…): what they keep in a body
  // that scrolls.
  float first = 0;
  float total() const { return ops + video + journal; }
};

// The central area's least height, in points: the margins, each pane's tab
// strip, path rows and listing header, and three rows of the listing.
inline constexpr float kPanesKeepHeight = 232;
// The least the central area is laid out at, in points: the same with the
// listing's first row (or line of tiles, `first_row` high) alone. A window
// shorter than that scrolls to it.
inline float panes_least_height(float first_row) {
  constexpr float list_row = 24;
  return kPanesKeepHeight - 3 * list_row + first_row;
}
// What the bars keep together however short the window, in points: one
// block of the operations bar.
inline constexpr float kBarsLeastHeight = 100;

// Each bar at its share of `allowed` together, in proportion to its own height.
inline BottomBars bars_within(BottomBars natural, float allowed) {
  const float k = allowed / natural.total();
  return {std::floor(natural.ops * k), std::floor(natural.video * k), std::floor(natural.journal * k), natural.first};
}

// The bars at their own heights while the panes keep kPanesKeepHeight of
// `room` (the height between the top bars and the status bar, gaps aside);
// otherwise each gives up height in proportion and scrolls, down to what
// leaves the panes that much, but together never below kBarsLeastHeight
// (nor half the room): a bar's first row stays in reach in any window.
// All in pixels, `zoom` the interface zoom.
inline BottomBars fit_bottom_bars(BottomBars natural, float room, float zoom) {
  const float total = natural.total();
  const float least = std::min({total, kBarsLeastHeight * zoom, std::max(room * 0.5f, 0.0f)});
  const float allowed = std::max(room - kPanesKeepHeight * zoom, least);
  if (total <= allowed || total <= 0) return natural;
  return bars_within(natural, allowed);
}

// In a body that scrolls (below): the bars at their first entry together,
// each in proportion, beside the panes at their least.
inline BottomBars bars_at_first_entry(BottomBars natural) {
  const float total = natural.total();
  if (total <= natural.first || total <= 0) return natural;
  return bars_within(natural, natural.first);
}

// The part of the main window between the session bar and the status bar:
// `shown` high, laid out `laid_out` high. Shorter than the panes' and the
// bars' least, it scrolls rather than cut a pane's heads or a bar's buttons
// (the top bars and the status bar, with its zoom buttons, stay in view).
struct BodyHeight {
  float shown = 0, laid_out = 0;
  bool scrolls() const { return laid_out > shown + 0.5f; }
};
inline BodyHeight body_height(float shown, BottomBars natural, float bar_gaps, float zoom, float first_row) {
  const float least = panes_least_height(first_row) * zoom + std::min(natural.total(), natural.first) + bar_gaps;
  shown = std::max(shown, 1.0f);  // a child of height 0 would fill the rest
  return {shown, std::max(shown, std::floor(least))};
}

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
