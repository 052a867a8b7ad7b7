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

// The left pane takes half of `avail` (the central area's width), leaving at
// least 220 to each pane while there is room for both.
inline WidthRange pane_split_range(float avail) { return {220, std::max(avail - 220, 220.0f)}; }

inline float left_pane_width(std::optional<float> dragged, float avail) {
  const WidthRange range = pane_split_range(avail);
  return range.clamp(dragged.value_or(avail * 0.5f));
}

}  // namespace quillmoor
