#include <gtest/gtest.h>

#include "app/kit/theme.h"
#include "kit_headless.h"

namespace quillmoor {
namespace {

struct PaletteCase {
  const char* field;
  Color32 ThemePalette::*member;
  uint32_t light;  // RRGGBB; clear entries have alpha 0
  uint32_t dark;
  bool clear;
};

const PaletteCase kPalette[] = {
    {"bg", &ThemePalette::bg, 0xFDFCFA, 0x0C0E14, false},
    {"panel", &ThemePalette::panel, 0xF7F5F0, 0x12141C, false},
    {"transparent", &ThemePalette::transparent, 0, 0, true},
    {"surface", &ThemePalette::surface, 0xF1F3F7, 0x171923, false},
    {"surface2", &ThemePalette::surface2, 0xFFFFFF, 0x10121A, false},
    {"border", &ThemePalette::border, 0xDDE1EB, 0x1E212B, false},
    {"text", &ThemePalette::text, 0x0C0E14, 0xF1F3F7, false},
    {"muted", &ThemePalette::muted, 0x5A6072, 0x7D8394, false},
    {"accent", &ThemePalette::accent, 0x1E3A8A, 0x5B84E8, false},
    {"on_accent", &ThemePalette::on_accent, 0xFDFCFA, 0x0C0E14, false},
    {"accent_soft", &ThemePalette::accent_soft, 0xEDF1FA, 0x16203A, false},
    {"highlight", &ThemePalette::highlight, 0xD9E1F5, 0x1D2C50, false},
    {"transparent_alt", &ThemePalette::transparent_alt, 0, 0, true},
    {"warning", &ThemePalette::warning, 0xC98A00, 0xD9A63C, false},
    {"danger", &ThemePalette::danger, 0xC8322A, 0xE85147, false},
    {"success", &ThemePalette::success, 0x137A4E, 0x3E9E6C, false},
};

Color32 expected(uint32_t hex, bool clear) { return clear ? Color32{0, 0, 0, 0} : rgb(hex); }

TEST(ThemePalette, BothThemesHoldTheSixteenColours) {
  static_assert(sizeof(ThemePalette) == 16 * sizeof(Color32));
  const ThemePalette light = ThemePalette::for_dark_mode(false);
  const ThemePalette dark = ThemePalette::for_dark_mode(true);
  for (const auto& c : kPalette) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(light.*c.member, expected(c.light, c.clear));
    EXPECT_EQ(dark.*c.member, expected(c.dark, c.clear));
  }
  // Text on an accent fill is always the background colour.
  EXPECT_EQ(light.on_accent, light.bg);
  EXPECT_EQ(dark.on_accent, dark.bg);
}

TEST(ThemePalette, FollowsTheDarkFlagOfTheInstalledStyle) {
  qmtest::KitContext kit(Theme::Light);
  EXPECT_FALSE(style_is_dark(ImGui::GetStyle()));
  EXPECT_EQ(current_palette(), ThemePalette::for_dark_mode(false));
  kit.install(Theme::Dark, 15, 1);
  EXPECT_TRUE(style_is_dark(ImGui::GetStyle()));
  EXPECT_EQ(current_palette(), ThemePalette::for_dark_mode(true));
}

ImVec4 v(uint32_t hex) { return to_vec4(rgb(hex)); }

void expect_colour(const ImGuiStyle& s, ImGuiCol col, ImVec4 want) {
  SCOPED_TRACE(ImGui::GetStyleColorName(col));
  EXPECT_FLOAT_EQ(s.Colors[col].x, want.x);
  EXPECT_FLOAT_EQ(s.Colors[col].y, want.y);
  EXPECT_FLOAT_EQ(s.Colors[col].z, want.z);
  EXPECT_FLOAT_EQ(s.Colors[col].w, want.w);
}

TEST(ThemeStyle, MapsThePaletteOntoImGuiColours) {
  for (Theme theme : {Theme::Light, Theme::Dark}) {
    SCOPED_TRACE(int(theme));
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    const ImGuiStyle s = themed_style(default_style(theme), theme, 15);
    expect_colour(s, ImGuiCol_Text, to_vec4(p.text));
    expect_colour(s, ImGuiCol_TextDisabled, to_vec4(p.muted));
    expect_colour(s, ImGuiCol_WindowBg, to_vec4(p.panel));
    expect_colour(s, ImGuiCol_Border, to_vec4(p.border));
    expect_colour(s, ImGuiCol_FrameBg, to_vec4(p.surface2));
    expect_colour(s, ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    expect_colour(s, ImGuiCol_ButtonHovered, to_vec4(p.surface));
    expect_colour(s, ImGuiCol_ButtonActive, to_vec4(p.accent_soft));
    expect_colour(s, ImGuiCol_TextSelectedBg, to_vec4(p.accent_soft));
    expect_colour(s, ImGuiCol_TableRowBgAlt, ImVec4(0, 0, 0, 0));
  }
  expect_colour(themed_style(default_style(Theme::Light), Theme::Light, 15), ImGuiCol_WindowBg, v(0xF7F5F0));
}

TEST(ThemeStyle, SetsSpacingRoundingAndMinimumHeight) {
  const ImGuiStyle s = themed_style(default_style(Theme::Dark), Theme::Dark, 15);
  EXPECT_EQ(s.ItemSpacing.x, 8);
  EXPECT_EQ(s.ItemSpacing.y, 6);
  EXPECT_EQ(s.FramePadding.x, 9);
  EXPECT_EQ(s.WindowPadding.x, 10);
  EXPECT_EQ(s.ScrollbarSize, 6);
  EXPECT_EQ(s.GrabMinSize, 12);
  EXPECT_EQ(s.FrameRounding, 4);
  EXPECT_EQ(s.WindowRounding, 10);
  EXPECT_EQ(s.FrameBorderSize, 1);
  // A 15-unit font in a frame is at least 24 high.
  EXPECT_GE(15 + 2 * s.FramePadding.y, 24);
  // Large fonts keep the 4-unit padding.
  EXPECT_EQ(themed_style(default_style(Theme::Dark), Theme::Dark, 20).FramePadding.y, 4);
}

void expect_same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
  for (int i = 0; i < ImGuiCol_COUNT; ++i) expect_colour(a, i, b.Colors[i]);
  EXPECT_EQ(a.ItemSpacing.x, b.ItemSpacing.x);
  EXPECT_EQ(a.ItemSpacing.y, b.ItemSpacing.y);
  EXPECT_EQ(a.FramePadding.y, b.FramePadding.y);
  EXPECT_EQ(a.WindowRounding, b.WindowRounding);
  EXPECT_EQ(a.ScrollbarSize, b.ScrollbarSize);
}

TEST(ThemeStyle, SwitchingThemesAndBackGivesTheSameStyle) {
  qmtest::KitContext kit(Theme::Dark);
  const ImGuiStyle dark = ImGui::GetStyle();
  kit.install(Theme::Light, 15, 1);
  EXPECT_FALSE(style_is_dark(ImGui::GetStyle()));
  kit.install(Theme::Dark, 15, 1);
  expect_same_style(ImGui::GetStyle(), dark);
}

TEST(ThemeStyle, SizesGrowWithTheZoom) {
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 16);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 20);
  kit.install(Theme::Dark, 15, 1.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8);
}

}  // namespace
}  // namespace quillmoor
