// The two themes: ThemePalette (the sixteen colours of the program's own
// drawing) and the Dear ImGui style built for each theme.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "config/config_enums.h"

namespace quillmoor {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color32&) const = default;
};

constexpr Color32 rgb(uint32_t rrggbb) {
  return {uint8_t(rrggbb >> 16), uint8_t(rrggbb >> 8), uint8_t(rrggbb), 255};
}
inline ImU32 to_u32(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec4 to_vec4(Color32 c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }

struct ThemePalette {
  Color32 bg;
  Color32 panel;
  Color32 transparent;
  Color32 surface;
  Color32 surface2;
  Color32 border;
  Color32 text;
  Color32 muted;
  Color32 accent;
  Color32 on_accent;
  Color32 accent_soft;
  Color32 highlight;
  Color32 transparent_alt;
  Color32 warning;
  Color32 danger;
  Color32 success;

  static constexpr ThemePalette for_dark_mode(bool dark);
  bool operator==(const ThemePalette&) const = default;
};

constexpr ThemePalette ThemePalette::for_dark_mode(bool dark) {
  if (dark)
    return {rgb(0x0C0E14), rgb(0x12141C), {}, rgb(0x171923), rgb(0x10121A), rgb(0x1E212B),
            rgb(0xF1F3F7), rgb(0x7D8394), rgb(0x5B84E8), rgb(0x0C0E14), rgb(0x16203A),
            rgb(0x1D2C50), {}, rgb(0xD9A63C), rgb(0xE85147), rgb(0x3E9E6C)};
  return {rgb(0xFDFCFA), rgb(0xF7F5F0), {}, rgb(0xF1F3F7), rgb(0xFFFFFF), rgb(0xDDE1EB),
          rgb(0x0C0E14), rgb(0x5A6072), rgb(0x1E3A8A), rgb(0xFDFCFA), rgb(0xEDF1FA),
          rgb(0xD9E1F5), {}, rgb(0xC98A00), rgb(0xC8322A), rgb(0x137A4E)};
}

// The dark-mode flag of a style: a style built for the dark theme has a dark
// window fill. Panels build their palette from the style they draw with.
bool style_is_dark(const ImGuiStyle& style);

// ThemePalette::for_dark_mode(style_is_dark(ImGui::GetStyle())).
ThemePalette current_palette();

// The kit's changes to `base` (ImGui's default style for the theme, or a
// previous result: applying twice gives the same style). Sizes are logical
// units before zoom; `font_size` sizes the padding that gives widgets their
// minimum height.
ImGuiStyle themed_style(const ImGuiStyle& base, Theme theme, float font_size);

// ImGui's own default style for the theme.
ImGuiStyle default_style(Theme theme);

}  // namespace quillmoor
