#include "app/viewer_window/viewer_bar_button.h"

#include <imgui.h>

#include "app/kit/widgets.h"
#include "app/kit/text_items.h"
#include "app/kit/fonts.h"

namespace quillmoor {

bool viewer_bar_button(const ThemePalette& p, const char* id, std::string_view icon, std::string_view tooltip,
                       bool active, bool enabled) {
  ButtonLook look;
  look.icon = icon;
  look.icon_size = 16;
  look.icon_tint = !enabled ? p.muted : active ? p.accent : p.text;
  look.fill = active ? p.accent_soft : p.transparent;
  // Frameless in both states: a framed button pads wider, and an active
  // toggle would grow and push the rest of its bar aside.
  look.frame = false;
  look.rounding = 4;
  look.min_size = ImVec2(24, 24);
  if (active) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = kit_button_size(look);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                              ImGui::GetColorU32(to_u32(look.fill)), look.rounding * ui_zoom());
  }
  Response r = kit_button(look, id);
  if (r.hovered && !tooltip.empty()) kit_tooltip(tooltip);
  return enabled && r.clicked;
}

}  // namespace quillmoor
