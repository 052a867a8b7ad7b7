#include "app/kit/window_showing.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quillmoor {

bool new_window_waits_to_show(const ImGuiContext* ctx) {
  if (!ctx) return false;
  for (const ImGuiWindow* w : ctx->Windows) {
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
    if (w->Active && w->Hidden && !child) return true;
  }
  return false;
}

}  // namespace quillmoor
