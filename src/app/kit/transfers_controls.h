// What the queue and journal views drew as controls in a frame: each button
// or field by record id and name (its English text or Lucide icon name), with
// its rectangle. Optional for callers; tests find and click controls by it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor {

struct ShownControl {
  uint64_t id = 0;  // record or journal entry id; 0 for panel controls
  std::string name;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
};
using ShownControls = std::vector<ShownControl>;

// Records the item just drawn under `name`, when the caller asked for the list.
inline void note_shown_control(ShownControls* shown, uint64_t id, std::string name) {
  if (shown) shown->push_back(ShownControl{id, std::move(name), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

}  // namespace quillmoor
