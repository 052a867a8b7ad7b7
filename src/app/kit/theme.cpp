/*
 * Builds the ImGui style for a theme and reads the theme back out of a style. default_style gives
 * ImGui's own colours, themed_style lays the kit's sizes and palette colours over such a base, and
 * style_is_dark tells from the window fill which theme a style was built for. current_palette
 * relies on that link, so drawing code needs only the current ImGui style and no separate theme
 * setting.
 */
#include "app/kit/theme.h"

#include <algorithm>

namespace quillmoor {

namespace {

// Replaces the colour's own alpha instead of multiplying it.
ImVec4 with_alpha(Color32 c, float alpha) {
  ImVec4 v = to_vec4(c);
  v.w = alpha;
  return v;
}

}  // namespace

// Weighs the channels as Rec. 709 luma does and splits at one half. The dark panel 0x12141C comes
// to about 0.08 and the light 0xF7F5F0 to about 0.96; a new panel colour must stay on its side of
// 0.5, or current_palette picks the other theme.
bool style_is_dark(const ImGuiStyle& style) {
  const ImVec4& c = style.Colors[ImGuiCol_WindowBg];
  return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z < 0.5f;
}

ThemePalette current_palette() { return ThemePalette::for_dark_mode(style_is_dark(ImGui::GetStyle())); }

ImGuiStyle default_style(Theme theme) {
  ImGuiStyle style;
  if (theme == Theme::Dark)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);
  return style;
}

// With a font of 13 the vertical frame padding is (24 - 13) / 2 = 5.5, so a frame is 24 high; from
// 16 up the floor of 4 holds, and a font of 18 gives 26.
ImGuiStyle themed_style(const ImGuiStyle& base, Theme theme, float font_size) {
  const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
  // Nothing below reads a value from this copy, which is why a second pass changes nothing. Fields
  // not set here keep the base's values.
  ImGuiStyle s = base;

  s.ItemSpacing = ImVec2(8, 6);
  // Buttons pad 9 x 4; interactive widgets are at least 24 high, which for
  // ImGui's frame-based widgets means more vertical padding at small sizes.
  s.FramePadding = ImVec2(9, std::max(4.0f, (24.0f - font_size) * 0.5f));
  s.WindowPadding = ImVec2(10, 10);
  s.ScrollbarSize = 6;
  s.GrabMinSize = 12;
  s.ScrollbarRounding = 4;
  s.FrameRounding = 4;
  s.GrabRounding = 4;
  s.TabRounding = 4;
  s.WindowRounding = 10;
  s.FrameBorderSize = 1;
  s.WindowBorderSize = 1;
  s.PopupBorderSize = 1;

  ImVec4* c = s.Colors;
  const ImVec4 clear(0, 0, 0, 0);
  c[ImGuiCol_Text] = to_vec4(p.text);
  c[ImGuiCol_TextDisabled] = to_vec4(p.muted);
  c[ImGuiCol_WindowBg] = to_vec4(p.panel);
  c[ImGuiCol_ChildBg] = clear;
  c[ImGuiCol_PopupBg] = to_vec4(p.panel);
  c[ImGuiCol_Border] = to_vec4(p.border);
  c[ImGuiCol_BorderShadow] = clear;
  // Text fields and check boxes are ImGui frames: the extreme background.
  c[ImGuiCol_FrameBg] = to_vec4(p.surface2);
  c[ImGuiCol_FrameBgHovered] = to_vec4(p.surface);
  c[ImGuiCol_FrameBgActive] = to_vec4(p.accent_soft);
  c[ImGuiCol_TitleBg] = to_vec4(p.panel);
  c[ImGuiCol_TitleBgActive] = to_vec4(p.panel);
  c[ImGuiCol_TitleBgCollapsed] = to_vec4(p.panel);
  c[ImGuiCol_MenuBarBg] = to_vec4(p.panel);
  c[ImGuiCol_ScrollbarBg] = clear;
  c[ImGuiCol_ScrollbarGrab] = with_alpha(p.muted, 0.6f);
  c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(p.muted, 1.0f);
  c[ImGuiCol_ScrollbarGrabActive] = to_vec4(p.text);
  c[ImGuiCol_CheckMark] = to_vec4(p.text);
  c[ImGuiCol_SliderGrab] = to_vec4(p.accent);
  c[ImGuiCol_SliderGrabActive] = to_vec4(p.accent);
  // At rest a stock ImGui button shows only its border; the fill comes with hover and press.
  c[ImGuiCol_Button] = clear;
  c[ImGuiCol_ButtonHovered] = to_vec4(p.surface);
  c[ImGuiCol_ButtonActive] = to_vec4(p.accent_soft);
  c[ImGuiCol_Header] = to_vec4(p.accent_soft);
  c[ImGuiCol_HeaderHovered] = to_vec4(p.surface);
  c[ImGuiCol_HeaderActive] = to_vec4(p.accent_soft);
  c[ImGuiCol_Separator] = to_vec4(p.border);
  c[ImGuiCol_SeparatorHovered] = to_vec4(p.accent);
  c[ImGuiCol_SeparatorActive] = to_vec4(p.accent);
  c[ImGuiCol_ResizeGrip] = clear;
  c[ImGuiCol_ResizeGripHovered] = to_vec4(p.accent_soft);
  c[ImGuiCol_ResizeGripActive] = to_vec4(p.accent);
  c[ImGuiCol_Tab] = clear;
  c[ImGuiCol_TabHovered] = to_vec4(p.surface);
  c[ImGuiCol_TabActive] = to_vec4(p.accent_soft);
  c[ImGuiCol_TabUnfocused] = clear;
  c[ImGuiCol_TabUnfocusedActive] = to_vec4(p.accent_soft);
  c[ImGuiCol_TableHeaderBg] = to_vec4(p.surface);
  c[ImGuiCol_TableBorderStrong] = to_vec4(p.border);
  c[ImGuiCol_TableBorderLight] = to_vec4(p.border);
  c[ImGuiCol_TableRowBg] = clear;
  c[ImGuiCol_TableRowBgAlt] = clear;  // the faint background of striped rows
  c[ImGuiCol_TextSelectedBg] = to_vec4(p.accent_soft);
  c[ImGuiCol_DragDropTarget] = to_vec4(p.accent);
  c[ImGuiCol_NavHighlight] = to_vec4(p.accent);
  return s;
}

}  // namespace quillmoor
