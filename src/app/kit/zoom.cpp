/*
 * Steps, resets, formats and shows the interface zoom. The buttons don't change the zoom
 * themselves: a click stores a ZoomAction, which apply_zoom_action turns into a new scale,
 * reporting whether it really changed. Steps come from UI_ZOOM_STEPS, with 0.5 and 2.0 as the ends
 * when no further step is found.
 */
#include "app/kit/zoom.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/widgets.h"

namespace quillmoor {

namespace {

constexpr float kEpsilon = 0.001f;

// Stores `next` even when the difference is within kEpsilon, but then returns false; so stepping
// up at 2.0 reports no change.
bool set_if_changed(float& zoom, float next) {
  const bool changed = std::fabs(zoom - next) > kEpsilon;
  zoom = next;
  return changed;
}

struct ZoomTexts {
  const char* zoom_in;
  const char* actual;
  const char* zoom_out;
};

ZoomTexts texts(Lang lang) {
  if (lang == Lang::En) return {"Zoom in (Ctrl +)", "Actual size (Ctrl 0)", "Zoom out (Ctrl \u2212)"};
  return {"Agrandir l'interface (Ctrl +)", "Taille reelle (Ctrl 0)", "Reduire l'interface (Ctrl \u2212)"};
}

ButtonLook zoom_icon_look(const ThemePalette& p, const char* icon) {
  ButtonLook look;
  look.frame = false;
  look.fill = p.surface;
  look.icon = icon;
  look.icon_size = 13;
  look.icon_tint = p.muted;
  look.min_size = ImVec2(20, 20);
  return look;
}

}  // namespace

bool ui_zoom_step_up(float& zoom) {
  const float v = zoom;
  // Takes the first step above the zoom, which is the nearest only while UI_ZOOM_STEPS is
  // ascending. The epsilon keeps a zoom a rounding error below a step from landing on that same
  // step.
  auto it = std::find_if(UI_ZOOM_STEPS.begin(), UI_ZOOM_STEPS.end(), [&](float s) { return s > v + kEpsilon; });
  return set_if_changed(zoom, it == UI_ZOOM_STEPS.end() ? 2.0f : *it);
}

bool ui_zoom_step_down(float& zoom) {
  const float v = zoom;
  // Searches from the largest step down, so the first match is the nearest smaller one.
  auto it = std::find_if(UI_ZOOM_STEPS.rbegin(), UI_ZOOM_STEPS.rend(), [&](float s) { return s < v - kEpsilon; });
  return set_if_changed(zoom, it == UI_ZOOM_STEPS.rend() ? 0.5f : *it);
}

bool apply_zoom_action(ZoomAction action, float& scale) {
  switch (action) {
    case ZoomAction::StepUp: return ui_zoom_step_up(scale);
    case ZoomAction::StepDown: return ui_zoom_step_down(scale);
    case ZoomAction::ActualSize: return set_if_changed(scale, 1.0f);
    case ZoomAction::None: return false;
  }
  return false;
}

std::string zoom_percent_text(float zoom, Lang lang) {
  // Rounds rather than truncates: 1.15f is stored slightly below 1.15 and would otherwise show as
  // 114.
  const long percent = std::lround(double(zoom) * 100.0);
  return lang == Lang::En ? fmt::format("{}%", percent) : fmt::format("{}\u00A0%", percent);
}

float ui_zoom_buttons_width(float zoom, Lang lang) {
  const float z = ui_zoom();
  ImFont* font = kit_font(FontFamily::GeistMonoMedium, 11);
  if (!font) font = ImGui::GetFont();
  const std::string label = zoom_percent_text(zoom, lang);
  const float text = font->CalcTextSizeA(font->FontSize, 1e9f, 0, label.c_str()).x;
  // Repeats the sizes used in ui_zoom_buttons, so change both together. At interface zoom 1 a 30
  // pixel label gives 20 + 44 + 20 = 84; a 50 pixel one gives 20 + 54 + 20 = 94.
  return 20 * z + std::max(44 * z, text + 4 * z) + 20 * z;
}

// `action` is written only on a click, so the caller must set it beforehand.
void ui_zoom_buttons(float zoom, const ThemePalette& p, ZoomAction& action, Lang lang) {
  const ZoomTexts t = texts(lang);
  ImGui::PushID("ui_zoom_buttons");
  // No horizontal spacing, as ui_zoom_buttons_width adds none between the three buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));

  // Disabled at the lower end, just above 0.5 to absorb rounding. IsItemHovered is false for a
  // disabled item, so its tooltip disappears as well.
  ImGui::BeginDisabled(!(zoom > 0.501f));
  if (kit_button(zoom_icon_look(p, "zoom-out")).clicked) action = ZoomAction::StepDown;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t.zoom_out);
  ImGui::EndDisabled();

  ImGui::SameLine();
  ButtonLook percent;
  percent.frame = false;
  percent.fill = p.surface;
  const std::string label = zoom_percent_text(zoom, lang);
  // `text` is only a view, so `label` must outlive the kit_button call.
  percent.text = label;
  percent.font = kit_font(FontFamily::GeistMonoMedium, 11);
  percent.text_colour = p.muted;
  percent.min_size = ImVec2(44, 20);
  // The fixed id keeps the button the same widget while its percentage text changes.
  if (kit_button(percent, "zoom_percent").clicked) action = ZoomAction::ActualSize;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t.actual);

  ImGui::SameLine();
  ImGui::BeginDisabled(!(zoom < 1.999f));
  if (kit_button(zoom_icon_look(p, "zoom-in")).clicked) action = ZoomAction::StepUp;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t.zoom_in);
  ImGui::EndDisabled();

  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace quillmoor
