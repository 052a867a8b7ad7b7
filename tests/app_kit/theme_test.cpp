// What the two themes must give the eye: readable text on every fill it is
// drawn on (WCAG 2 contrast ratios), the two palettes opposite where light
// and dark must differ, widgets tall enough at every font size, and a style
// that survives switching back and forth.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>

#include "app/kit/theme.h"
#include "kit_headless.h"

namespace quillmoor {
namespace {

// WCAG 2 relative luminance and contrast ratio (1 to 21).
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(ImVec4 c) { return 0.2126 * channel(c.x) + 0.7152 * channel(c.y) + 0.0722 * channel(c.z); }
double luminance(Color32 c) { return luminance(to_vec4(c)); }
double contrast(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }
double contrast(Color32 a, Color32 b) { return contrast(luminance(a), luminance(b)); }
double contrast(ImVec4 a, ImVec4 b) { return contrast(luminance(a), luminance(b)); }

// AAA for body text, AA for secondary text, links and status texts.
constexpr double kBodyText = 7.0, kSecondaryText = 4.5;

struct Named {
  const char* name;
  Color32 ThemePalette::*field;
};

// The fills that text is drawn on: backgrounds, raised and hovered
// surfaces, text fields, selected rows and highlights.
const Named kTextFills[] = {{"bg", &ThemePalette::bg},
                            {"panel", &ThemePalette::panel},
                            {"surface", &ThemePalette::surface},
                            {"surface2", &ThemePalette::surface2},
                            {"accent_soft", &ThemePalette::accent_soft},
                            {"highlight", &ThemePalette::highlight}};
const Named kPlainFills[] = {{"bg", &ThemePalette::bg},
                             {"panel", &ThemePalette::panel},
                             {"surface", &ThemePalette::surface},
                             {"surface2", &ThemePalette::surface2}};

class BothPalettes : public ::testing::TestWithParam<bool> {
 protected:
  const ThemePalette p = ThemePalette::for_dark_mode(GetParam());
};

TEST_P(BothPalettes, TextIsReadableOnEveryFillItIsDrawnOn) {
  for (const Named& fill : kTextFills)
    EXPECT_GE(contrast(p.text, p.*fill.field), kBodyText) << "text on " << fill.name;
}

TEST_P(BothPalettes, SecondaryLinkAndStatusTextsAreReadableOnPlainFills) {
  const Named texts[] = {{"muted", &ThemePalette::muted},
                         {"accent", &ThemePalette::accent},
                         {"danger", &ThemePalette::danger},
                         {"success", &ThemePalette::success}};
  for (const Named& text : texts)
    for (const Named& fill : kPlainFills)
      EXPECT_GE(contrast(p.*text.field, p.*fill.field), kSecondaryText) << text.name << " on " << fill.name;
}

TEST_P(BothPalettes, TextOnAnAccentFillIsReadableAndIsTheBackground) {
  EXPECT_GE(contrast(p.on_accent, p.accent), kSecondaryText);
  EXPECT_EQ(p.on_accent, p.bg);
}

TEST_P(BothPalettes, OnlyTheTwoClearEntriesAreTransparent) {
  EXPECT_EQ(p.transparent, (Color32{0, 0, 0, 0}));
  EXPECT_EQ(p.transparent_alt, (Color32{0, 0, 0, 0}));
  const Color32* all = &p.bg;
  int opaque = 0;
  for (int i = 0; i < 16; ++i) opaque += all[i].a == 255;
  EXPECT_EQ(opaque, 14);
}

INSTANTIATE_TEST_SUITE_P(Themes, BothPalettes, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

TEST(ThemePalette, LightAndDarkAreOppositeWhereTheyMustBe) {
  static_assert(sizeof(ThemePalette) == 16 * sizeof(Color32));
  const ThemePalette light = ThemePalette::for_dark_mode(false);
  const ThemePalette dark = ThemePalette::for_dark_mode(true);
  // Light fills with dark text, and the other way round.
  for (const Named& fill : kTextFills) {
    SCOPED_TRACE(fill.name);
    EXPECT_GT(luminance(light.*fill.field), luminance(light.text));
    EXPECT_LT(luminance(dark.*fill.field), luminance(dark.text));
    EXPECT_GT(luminance(light.*fill.field), 0.5);
    EXPECT_LT(luminance(dark.*fill.field), 0.05);
  }
  // Every opaque colour is the theme's own.
  const Color32* l = &light.bg;
  const Color32* d = &dark.bg;
  for (int i = 0; i < 16; ++i) {
    if (l[i].a) {
      EXPECT_NE(l[i], d[i]) << "entry " << i;
    }
  }
  // The dark flag of a style picks its palette.
  EXPECT_TRUE(style_is_dark(themed_style(default_style(Theme::Dark), Theme::Dark, 15)));
  EXPECT_FALSE(style_is_dark(themed_style(default_style(Theme::Light), Theme::Light, 15)));
}

TEST(ThemePalette, FollowsTheDarkFlagOfTheInstalledStyle) {
  qmtest::KitContext kit(Theme::Light);
  EXPECT_FALSE(style_is_dark(ImGui::GetStyle()));
  EXPECT_EQ(current_palette(), ThemePalette::for_dark_mode(false));
  kit.install(Theme::Dark, 15, 1);
  EXPECT_TRUE(style_is_dark(ImGui::GetStyle()));
  EXPECT_EQ(current_palette(), ThemePalette::for_dark_mode(true));
}

// The framework's own widgets drawn with the style: their text against
// their fills, in both themes.
TEST(ThemeStyle, FrameworkWidgetsKeepTheirTextReadable) {
  for (Theme theme : {Theme::Light, Theme::Dark}) {
    SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
    const ImGuiStyle s = themed_style(default_style(theme), theme, 15);
    const ImVec4 text = s.Colors[ImGuiCol_Text];
    for (ImGuiCol fill : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
                          ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Header,
                          ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_TableHeaderBg,
                          ImGuiCol_TitleBgActive, ImGuiCol_TabActive, ImGuiCol_TextSelectedBg})
      EXPECT_GE(contrast(text, s.Colors[fill]), kBodyText) << ImGui::GetStyleColorName(fill);
    for (ImGuiCol fill : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg})
      EXPECT_GE(contrast(s.Colors[ImGuiCol_TextDisabled], s.Colors[fill]), kSecondaryText)
          << "disabled text on " << ImGui::GetStyleColorName(fill);
    // Marks and handles inside a text field stand out from it (WCAG's 3:1 for parts of controls).
    for (ImGuiCol mark : {ImGuiCol_CheckMark, ImGuiCol_SliderGrab})
      EXPECT_GE(contrast(s.Colors[mark], s.Colors[ImGuiCol_FrameBg]), 3.0) << ImGui::GetStyleColorName(mark);
  }
}

// Buttons, text fields and check boxes are at least 24 high whatever the
// font size, and grow with a large font instead of clipping it.
TEST(ThemeStyle, InteractiveWidgetsAreAtLeast24HighAtEveryFontSize) {
  for (float font : {9.0f, 11.0f, 13.0f, 15.0f, 18.0f, 22.0f, 28.0f}) {
    SCOPED_TRACE(font);
    qmtest::KitContext kit(Theme::Dark, font, 1.0f);
    float button = 0, field = 0, box = 0, line = 0;
    kit.frame([&] {
      line = ImGui::GetFontSize();
      ImGui::Button("Save");
      button = ImGui::GetItemRectSize().y;
      static char text[16] = "";
      ImGui::InputText("##t", text, sizeof text);
      field = ImGui::GetItemRectSize().y;
      static bool on = false;
      ImGui::Checkbox("x", &on);
      box = ImGui::GetItemRectSize().y;
    });
    EXPECT_GE(button, 24);
    EXPECT_GE(field, 24);
    EXPECT_GE(box, 24);
    EXPECT_GT(button, line);
  }
}

void expect_same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    SCOPED_TRACE(ImGui::GetStyleColorName(i));
    EXPECT_FLOAT_EQ(a.Colors[i].x, b.Colors[i].x);
    EXPECT_FLOAT_EQ(a.Colors[i].y, b.Colors[i].y);
    EXPECT_FLOAT_EQ(a.Colors[i].z, b.Colors[i].z);
    EXPECT_FLOAT_EQ(a.Colors[i].w, b.Colors[i].w);
  }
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
  // Styling a styled result again changes nothing.
  expect_same_style(themed_style(themed_style(default_style(Theme::Light), Theme::Light, 15), Theme::Light, 15),
                    themed_style(default_style(Theme::Light), Theme::Light, 15));
}

TEST(ThemeStyle, SizesGrowWithTheZoom) {
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  const ImGuiStyle one = ImGui::GetStyle();
  kit.install(Theme::Dark, 15, 2.0f);
  const ImGuiStyle& two = ImGui::GetStyle();
  EXPECT_GT(one.ItemSpacing.x, 0);
  EXPECT_FLOAT_EQ(two.ItemSpacing.x, 2 * one.ItemSpacing.x);
  EXPECT_FLOAT_EQ(two.ItemSpacing.y, 2 * one.ItemSpacing.y);
  EXPECT_FLOAT_EQ(two.WindowRounding, 2 * one.WindowRounding);
  EXPECT_FLOAT_EQ(two.ScrollbarSize, 2 * one.ScrollbarSize);
  kit.install(Theme::Dark, 15, 1.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, one.ItemSpacing.x);
}

}  // namespace
}  // namespace quillmoor
