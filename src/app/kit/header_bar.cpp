/*
 * Sizes and paints a title in two passes that must agree. header_bar_layout first reserves room on
 * the first row for the icon, a limited part of the name and the whole detail; draw_header_title
 * then cuts the name to what lies before the first control. Both measure the name in the same face
 * and size and the detail through detail_width, so a font or gap changed in one has to change in
 * the other. Constants are logical units, multiplied by ui_zoom() where used.
 */
#include "app/kit/header_bar.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"

namespace quillmoor {

namespace {

constexpr float kRow = 34, kPadX = 8, kPadY = 5, kIcon = 15, kGap = 4, kLeastName = 120;

float detail_width(const std::string& detail) {
  if (detail.empty()) return 0;
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11.5f));
  const float w = ImGui::CalcTextSize(detail.c_str()).x + kGap * ui_zoom();
  ImGui::PopFont();
  return w;
}

}  // namespace

void bar_label(FontFamily font, float size, Color32 colour, const std::string& text) {
  ImGui::PushFont(kit_font(font, size));
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

BarRowsLayout header_bar_layout(ImVec2 min, ImVec2 max, const HeaderTitle& title) {
  const float z = ui_zoom();
  ImGui::PushFont(kit_font(FontFamily::GeistSansSemiBold, 13.5f));
  const float name_w = kit_text_size(title.name).x;
  ImGui::PopFont();
  BarRowsLayout layout;
  layout.left = min.x + kPadX * z;
  layout.right = max.x - kPadX * z;
  layout.top = min.y + kPadY * z;
  layout.row_pitch = kRow * z;
  // At zoom 1 with min.x 0, a name 300 wide and no detail give 8 + 19 + 120 + 0 + 4 = 151.
  layout.first_row_left = layout.left + (kIcon + kGap) * z + std::min(name_w, kLeastName * z) +
                          detail_width(title.detail) + kGap * z;
  layout.spacing = kGap * z;
  return layout;
}

DrawnTitle draw_header_title(const BarRows& bar, ImVec2 min, ImVec2 max, const HeaderTitle& title,
                             const ThemePalette& p) {
  const float z = ui_zoom();
  DrawnTitle out;
  // The panel goes into the draw list first, since later entries are painted over it.
  out.bottom = min.y + kRow * z * float(bar.rows());
  ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(max.x, out.bottom), to_u32(p.panel));
  ImGui::SetCursorScreenPos(ImVec2(min.x + kPadX * z, min.y + kPadY * z));
  ImGui::AlignTextToFramePadding();
  draw_icon(lucide_icon(title.icon, kIcon, p.accent));
  ImGui::SameLine();
  const float detail_w = detail_width(title.detail);
  ImGui::PushFont(kit_font(FontFamily::GeistSansSemiBold, 13.5f));
  out.name = fit_text(title.name, bar.first_row_start() - kGap * z - detail_w - ImGui::GetCursorScreenPos().x,
                      ImGui::GetFont(), ImGui::GetFontSize());
  ImGui::PopFont();
  bar_label(FontFamily::GeistSansSemiBold, 13.5f, p.text, out.name.text);
  // Asked before the detail is drawn, which would become the last item in the name's place.
  out.hovered = ImGui::IsItemHovered();
  if (!title.detail.empty()) {
    ImGui::SameLine();
    bar_label(FontFamily::GeistMonoMedium, 11.5f, p.muted, title.detail);
  }
  return out;
}

}  // namespace quillmoor
