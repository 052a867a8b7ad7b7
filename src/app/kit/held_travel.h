// Dragging by what the pointer travelled while the button is held on an
// item (a picture panned, a page scrolled by hand).
#pragma once

#include <imgui.h>

namespace quillmoor {

// Right after the item: the pointer's travel since the previous frame of the
// same hold, counted from where the press happened. Zero on the frame of the
// press and while the item is not held: a move that came in one frame with
// the press (a busy machine) is never taken for part of the drag.
ImVec2 held_item_travel(ImGuiMouseButton button = ImGuiMouseButton_Left);

}  // namespace quillmoor
