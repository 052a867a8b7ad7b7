#include "app/kit/flow_row.h"

#include <imgui_internal.h>

namespace quillmoor {

FlowRow::FlowRow(const char* id) : id_(ImGui::GetID(id)) {}

void FlowRow::item(const char* key, const std::function<void()>& draw) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const ImGuiID width_id = ImHashStr(key, 0, id_);
  if (!first_) {
    const float width = kept->GetFloat(width_id, 0);
    const float at = window->DC.CursorPosPrevLine.x + ImGui::GetStyle().ItemSpacing.x;
    if (at + width <= ImGui::GetContentRegionMaxAbs().x + 0.5f) ImGui::SameLine();
  }
  first_ = false;
  ImGui::BeginGroup();
  // Each item its own identifier scope: two items of a row (two rows of a
  // window) may draw the same button ("Cancel") and each answers alone.
  ImGui::PushOverrideID(width_id);
  draw();
  ImGui::PopID();
  ImGui::EndGroup();
  kept->SetFloat(width_id, ImGui::GetItemRectSize().x);
}

}  // namespace quillmoor
