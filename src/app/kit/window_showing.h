// ImGui keeps a window it has not sized yet (an auto-sized window, the frame
// it appears) hidden for that frame; the next frame shows it. A frame drawn
// on demand must then ask for that next frame itself.
#pragma once

struct ImGuiContext;

namespace quillmoor {

// A top-level window of `ctx` (popups included) was begun this frame but is
// hidden until ImGui has its size.
bool new_window_waits_to_show(const ImGuiContext* ctx);

// Layouts that size themselves from what they measured in the frame before
// (ScrollBody) note a measure that changed; the frames after it must be drawn
// too, or the window keeps the old size until the next event.
void note_layout_settling();
// A window of `ctx` noted it in the frame just drawn.
bool layout_settling(const ImGuiContext* ctx);

// A tooltip whose text changed in the frame just drawn takes its new size in
// the next one (ImGui sizes a window from the frame before); no event may
// come to ask for it. `ctx` is the current context.
bool tooltip_resizes(const ImGuiContext* ctx);

}  // namespace quillmoor
