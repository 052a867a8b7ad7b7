// The one ImGui window a viewer's own native window holds: the whole display,
// no padding, border or rounding, never moved, brought forward or scrolled
// by the wheel (the body scrolls what it shows itself).
#pragma once

namespace quillmoor {

// Begins it; end_viewer_full_window closes it whatever this returned. The
// body draws in between when this returns true.
bool begin_viewer_full_window();
void end_viewer_full_window();

}  // namespace quillmoor
