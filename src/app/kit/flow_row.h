// Controls side by side while their line has room, the rest on the lines
// below: a row of buttons, boxes and counts in a narrow window (a small main
// window, a large zoom) wraps instead of running past the window's edge.
// A control is placed from its width in the last frame (an immediate-mode
// control is measured only once drawn); a control new this frame stays on
// the line, and the frames after an event place it.
#pragma once

#include <imgui.h>

#include <functional>

namespace quillmoor {

class FlowRow {
 public:
  // `id` names the row within the current window.
  explicit FlowRow(const char* id);

  // One control, or a group kept together, drawn at the cursor by `draw`,
  // inside an identifier scope of its own (`key` within the row).
  void item(const char* key, const std::function<void()>& draw);

 private:
  ImGuiID id_;
  bool first_ = true;
};

}  // namespace quillmoor
