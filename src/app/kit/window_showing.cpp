/*
 * Tells a caller that draws on demand whether another frame is needed, by scanning a context's
 * active windows after a frame. Layouts leave a frame number in their window's storage, which
 * layout_settling compares with the context's current frame.
 */
#include "app/kit/window_showing.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace quillmoor {

namespace {
ImGuiID settling_key() { return ImHashStr("qm_layout_settling"); }
}  // namespace

void note_layout_settling() { ImGui::GetStateStorage()->SetInt(settling_key(), ImGui::GetFrameCount()); }

bool layout_settling(const ImGuiContext* ctx) {
  if (!ctx) return false;
  const ImGuiID key = settling_key();
  // A note counts only in its own frame, so none has to be cleared; the default -1 matches no
  // frame.
  for (const ImGuiWindow* w : ctx->Windows)
    if (w->Active && w->StateStorage.GetInt(key, -1) == ctx->FrameCount) return true;
  return false;
}

bool new_window_waits_to_show(const ImGuiContext* ctx) {
  if (!ctx) return false;
  for (const ImGuiWindow* w : ctx->Windows) {
    // Submenus carry both the child and the popup flag, so they still count as top-level here.
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
    if (w->Active && w->Hidden && !child) return true;
  }
  return false;
}

bool tooltip_resizes(const ImGuiContext* ctx) {
  // CalcWindowNextAutoFitSize works on the current context.
  if (!ctx || ctx != ImGui::GetCurrentContext()) return false;
  for (ImGuiWindow* w : ctx->Windows) {
    if (!w->Active || w->Hidden || !(w->Flags & ImGuiWindowFlags_Tooltip)) continue;
    const ImVec2 next = ImGui::CalcWindowNextAutoFitSize(w);
    if (std::fabs(next.x - w->SizeFull.x) > 0.5f || std::fabs(next.y - w->SizeFull.y) > 0.5f) return true;
  }
  return false;
}

}  // namespace quillmoor
