#include "app/kit/window_showing.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quillmoor {

namespace {
ImGuiID settling_key() { return ImHashStr("qm_layout_settling"); }
}  // namespace

void note_layout_settling() { ImGui::GetStateStorage()->SetInt(settling_key(), ImGui::GetFrameCount()); }

bool layout_settling(const ImGuiContext* ctx) {
  if (!ctx) return false;
  const ImGuiID key = settling_key();
  for (const ImGuiWindow* w : ctx->Windows)
    if (w->Active && w->StateStorage.GetInt(key, -1) == ctx->FrameCount) return true;
  return false;
}

bool new_window_waits_to_show(const ImGuiContext* ctx) {
  if (!ctx) return false;
  for (const ImGuiWindow* w : ctx->Windows) {
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
    if (w->Active && w->Hidden && !child) return true;
  }
  return false;
}

}  // namespace quillmoor
