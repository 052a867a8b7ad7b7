/*
 * Draws one text item or one icon at the ImGui cursor, leaving the font, colour and wrap stacks as
 * they were.
 */
#include "app/kit/draw_text.h"

#include <imgui.h>

#include "app/kit/icons.h"

namespace quillmoor::kit_draw {

void text(Color32 colour, std::string_view s, std::optional<FontFamily> family, float size, bool wrap) {
  // Without a family `size` is ignored; a null font keeps the current one, so push and pop share
  // this test.
  ImFont* font = family ? kit_font(*family, size) : nullptr;
  if (font) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  // 0 wraps at the right edge of the window's content.
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
}

void icon(std::string_view name, float size, Color32 tint) { draw_icon(lucide_icon(name, size, tint)); }

}  // namespace quillmoor::kit_draw
