/*
 * Keeps floating windows within the display less a margin of 8 zoomed units per side.
 * fit_next_window sets size limits before Begin, keep_window_inside corrects the position after
 * it, and the width helpers apply the same margin to content inside the current window.
 */
#include "app/kit/window_fit.h"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>

#include "app/kit/fonts.h"

namespace quillmoor {

namespace {
float margin() { return 8 * ui_zoom(); }
// The floor of 120 pixels keeps a tiny or zero display from giving a negative maximum.
ImVec2 largest() {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  return ImVec2(std::max(d.x - 2 * margin(), 120.0f), std::max(d.y - 2 * margin(), 120.0f));
}
}  // namespace

void fit_next_window(ImVec2 first_size, ImVec2 min_size) {
  const float z = ui_zoom();
  const ImVec2 most = largest();
  if (first_size.x > 0 && first_size.y > 0)
    ImGui::SetNextWindowSize(ImVec2(std::min(first_size.x * z, most.x), std::min(first_size.y * z, most.y)),
                             ImGuiCond_FirstUseEver);
  // The minimum is capped too, so it can't exceed the maximum: 500 at zoom 2 on a 900 wide display
  // gives 868, not 1000.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(min_size.x * z, most.x), std::min(min_size.y * z, most.y)),
                                      most);
}

float most_content_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float bar = w && w->ScrollbarY ? style.ScrollbarSize : 0.0f;
  return std::max(ImGui::GetIO().DisplaySize.x - 2 * margin() - 2 * style.WindowPadding.x - bar, 0.0f);
}

float room_to_widest() {
  float right = ImGui::GetCursorStartPos().x + most_content_width();
  if (ImGui::GetCurrentTable()) right -= ImGui::GetStyle().CellPadding.x;
  return std::max(right - ImGui::GetCursorPosX(), 1.0f);
}

void min_content_width(float width) { ImGui::Dummy(ImVec2(std::min(width * ui_zoom(), most_content_width()), 0)); }

void keep_window_inside() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  const float m = margin();
  ImVec2 pos = w->Pos;
  // The inner max keeps clamp's upper bound from falling below its lower one; an oversized window
  // rests at the margin.
  pos.x = std::clamp(pos.x, m, std::max(m, d.x - m - w->Size.x));
  pos.y = std::clamp(pos.y, m, std::max(m, d.y - m - w->Size.y));
  if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetWindowPos(pos);
}

}  // namespace quillmoor
