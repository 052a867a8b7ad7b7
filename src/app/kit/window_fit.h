// Floating windows of the main window (tool windows, the connection form,
// Convert / resize, video compression, the editor) never larger than the
// main window, at any zoom and size: their close button and their last
// button can always be reached.
#pragma once

#include <imgui.h>

namespace quillmoor {

// Before Begin. `first_size` and `min_size` at 100 % (0: fit the content);
// both are scaled by the zoom and capped by the main window less a margin.
void fit_next_window(ImVec2 first_size, ImVec2 min_size = ImVec2(0, 0));

// The widest the content of the current floating window may be, in pixels:
// the main window less the margins and the window's padding, less the
// scroll bar when the current window (a ScrollBody) scrolls.
float most_content_width();

// The room right of the cursor up to there (a table cell's padding aside).
float room_to_widest();

// A row that keeps the current window at least `width` points wide, never
// wider than most_content_width().
void min_content_width(float width);

// Right after Begin: a window that sticks out of the main window (the main
// window got smaller, the zoom grew) is moved back inside.
void keep_window_inside();

}  // namespace quillmoor
