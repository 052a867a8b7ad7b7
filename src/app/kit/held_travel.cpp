#include "app/kit/held_travel.h"

#include <imgui_internal.h>

namespace quillmoor {

ImVec2 held_item_travel(ImGuiMouseButton button) {
  if (!ImGui::IsItemActive() || !ImGui::IsMouseDown(button)) return ImVec2(0, 0);
  // The travel already handed out in this hold, kept with the item.
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetItemID();
  const ImGuiID kx = ImHashStr("held_travel_x", 0, id), ky = ImHashStr("held_travel_y", 0, id);
  // From the press position, not from the last frame's pointer.
  const ImVec2 total = ImGui::GetMouseDragDelta(button, 0.0f);
  const bool pressed_now = ImGui::IsItemActivated();
  const ImVec2 before = pressed_now ? ImVec2(0, 0) : ImVec2(store->GetFloat(kx), store->GetFloat(ky));
  store->SetFloat(kx, total.x);
  store->SetFloat(ky, total.y);
  return ImVec2(total.x - before.x, total.y - before.y);
}

}  // namespace quillmoor
