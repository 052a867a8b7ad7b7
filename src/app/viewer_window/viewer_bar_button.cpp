#include "app/viewer_window/viewer_bar_button.h"

#include <imgui.h>

#include "app/kit/widgets.h"
#include "app/kit/text_items.h"

namespace quillmoor {

bool viewer_bar_button(const ThemePalette& p, const char* id, std::string_view icon, std::string_view tooltip,
                       bool active, bool enabled) {
  ButtonLook look;
  look.icon = icon;
  look.icon_size = 16;
  look.icon_tint = !enabled ? p.muted : active ? p.accent : p.text;
  look.fill = active ? p.accent_soft : p.transparent;
  look.frame = active;
  look.outline = p.transparent;
  look.outline_active = p.transparent;
  look.rounding = 4;
  look.min_size = ImVec2(24, 24);
  Response r = kit_button(look, id);
  if (r.hovered && !tooltip.empty()) kit_tooltip(tooltip);
  return enabled && r.clicked;
}

}  // namespace quillmoor
