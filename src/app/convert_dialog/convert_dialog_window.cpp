#include "app/convert_dialog/convert_dialog_window.h"

#include <algorithm>
#include <array>

#include <imgui_stdlib.h>

#include "app/kit/modal_input.h"
#include "app/kit/draw_text.h"
#include "app/kit/fonts.h"
#include "app/kit/widgets.h"
#include "app/kit/zoom.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "app/kit/text_field.h"

namespace quillmoor {

namespace {

using kit_draw::icon;
using kit_draw::text;

bool pixel_size_field(const char* id, uint32_t& value) {
  int v = int(std::clamp<uint32_t>(value, 1, 65535));
  ImGui::SetNextItemWidth(100 * ui_zoom());
  if (!ImGui::DragInt(id, &v, 4.0f, 1, 65535, "%d px", ImGuiSliderFlags_AlwaysClamp)) return false;
  value = uint32_t(std::clamp(v, 1, 65535));
  return true;
}

void label_cell(const ThemePalette& p, std::string_view label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  text(p.text, label);
  ImGui::TableNextColumn();
}

void format_row(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, "Format");
  ImGui::SetNextItemWidth(220 * ui_zoom());
  if (ImGui::BeginCombo("##convert_format", convert_format_label(s.output_format).c_str())) {
    for (uint8_t v = 0; v < kConvertFormatCount; ++v) {
      const auto f = static_cast<ConvertFormat>(v);
      if (ImGui::Selectable(convert_format_label(f).c_str(), f == s.output_format)) s.output_format = f;
    }
    ImGui::EndCombo();
  }
}

bool quality_row(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Quality", "Qualite"));
  const bool live = convert_quality_live(s.output_format);
  ImGui::BeginDisabled(!live);
  int q = std::clamp<int>(s.quality, 1, 100);
  ImGui::SetNextItemWidth(220 * ui_zoom());
  if (ImGui::SliderInt("##convert_quality", &q, 1, 100, "%d", ImGuiSliderFlags_AlwaysClamp)) s.quality = uint8_t(q);
  ImGui::EndDisabled();
  return live;
}

bool size_rows(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Size", "Taille"));
  ImGui::SetNextItemWidth(220 * ui_zoom());
  if (ImGui::BeginCombo("##convert_resize", resize_mode_label(s.resize_mode).c_str())) {
    for (ResizeMode m : kResizeModeOrder)
      if (ImGui::Selectable(resize_mode_label(m).c_str(), m == s.resize_mode)) s.resize_mode = m;
    ImGui::EndCombo();
  }
  if (s.resize_mode == ResizeMode::Original) return false;
  label_cell(p, "");
  switch (s.resize_mode) {
    case ResizeMode::Percent:
      ImGui::SetNextItemWidth(100 * ui_zoom());
      ImGui::DragFloat("##convert_percent", &s.percent, 1.0f, 1.0f, 1000.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp);
      break;
    case ResizeMode::FitBox:
    case ResizeMode::Exact:
      pixel_size_field("##convert_w", s.target_width);
      ImGui::SameLine();
      text(p.text, "x");
      ImGui::SameLine();
      pixel_size_field("##convert_h", s.target_height);
      break;
    case ResizeMode::Width: pixel_size_field("##convert_w", s.target_width); break;
    case ResizeMode::Height: pixel_size_field("##convert_h", s.target_height); break;
    case ResizeMode::LongestSide: pixel_size_field("##convert_side", s.target_longest_side); break;
    case ResizeMode::Original: break;
  }
  label_cell(p, "");
  ImGui::Checkbox(tr("Enlarge smaller images##convert_enlarge", "Agrandir les images plus petites##convert_enlarge"),
                  &s.enlarge);
  return true;
}

bool destination_rows(ConvertDialogState& state, const ThemePalette& p) {
  ConvertDialogSettings& s = state.settings;
  bool browse = false;
  label_cell(p, "Destination");
  int d = int(s.destination);
  ImGui::RadioButton(convert_destination_label(ConvertDestination::NextToEachImage).c_str(), &d, 0);
  ImGui::SameLine();
  ImGui::RadioButton(convert_destination_label(ConvertDestination::InFolder).c_str(), &d, 1);
  s.destination = static_cast<ConvertDestination>(d);
  label_cell(p, "");
  ImGui::BeginDisabled(s.destination != ConvertDestination::InFolder);
  ImGui::SetNextItemWidth(250 * ui_zoom());
  kit_input_text("##convert_folder", s.folder_text);
  ImGui::SameLine();
  ImGui::PushID("convert_browse");
  if (icon_button(p, "folder-open").clicked) browse = true;
  ImGui::PopID();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr("Browse...", "Parcourir..."));
  if (state.other_pane_folder) {
    ImGui::SameLine();
    ImGui::PushID("convert_other_pane");
    if (icon_button(p, "panel-right").clicked) s.folder_text = utf8_lossy(state.other_pane_folder->native());
    ImGui::PopID();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr("Other pane's folder", "Dossier de l'autre panneau"));
  }
  ImGui::EndDisabled();
  return browse;
}

void suffix_and_policy_rows(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Name suffix", "Suffixe du nom"));
  ImGui::SetNextItemWidth(140 * ui_zoom());
  kit_input_text("##convert_suffix", s.name_suffix, FieldOptions{.hint = tr("e.g. _web", "ex. _web")});
  label_cell(p, tr("If the file exists", "Si le fichier existe"));
  const std::string rename = exists_policy_label(ExistsPolicy::Rename), replace = exists_policy_label(ExistsPolicy::Replace),
                    skip = exists_policy_label(ExistsPolicy::Skip);
  const std::array<OptionButton, 3> options = {OptionButton{0, rename}, OptionButton{1, replace}, OptionButton{2, skip}};
  uint8_t current = uint8_t(s.exists_policy);
  bool changed = false;
  const float z = ui_zoom();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 2 * z, start.y + 2 * z));
  ImGui::BeginGroup();
  option_button_row(options, current, p, changed);
  ImGui::EndGroup();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(max.x + 2 * z, max.y + 2 * z), to_u32(p.border), 4 * z);
  if (changed) s.exists_policy = static_cast<ExistsPolicy>(current);
}

}  // namespace

std::string convert_folder_picker_title() { return tr("Destination folder", "Dossier de destination"); }

ConvertDialogFrame image_convert_dialog_window(ConvertDialogState& state, const ThemePalette& p, bool escape,
                                               ConvertDialogShown* shown) {
  ConvertDialogFrame frame;
  const float z = ui_zoom();
  ImGui::SetNextWindowSize(ImVec2(460 * z, 0), ImGuiCond_FirstUseEver);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  const bool open = ImGui::Begin("##image_convert_dialog", nullptr,
                                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  if (open) {
    mark_modal_window();
    if (dialog_header(p, "scaling", p.accent, tr("Convert / resize", "Convertir / redimensionner")))
      frame.result = convert_dialog_result::Cancelled{};
    icon("image", 14, p.muted);
    ImGui::SameLine();
    const std::string subtitle = convert_dialog_subtitle(state);
    text(p.muted, subtitle);
    ImGui::Dummy(ImVec2(0, 6 * z));
    bool quality_live = false, values = false;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * z, 4 * z));
    if (ImGui::BeginTable("convert_grid", 2)) {
      ImGui::TableSetupColumn("##l", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("##v", ImGuiTableColumnFlags_WidthStretch);
      format_row(state.settings, p);
      quality_live = quality_row(state.settings, p);
      values = size_rows(state.settings, p);
      frame.browse_requested = destination_rows(state, p);
      suffix_and_policy_rows(state.settings, p);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 6 * z));
    const std::string preview = convert_preview_line(state);
    text(p.muted, preview, FontFamily::Proportional, 11.5f);
    const bool webp = state.settings.output_format == ConvertFormat::WebP;
    if (webp)
      text(p.muted,
           tr("WebP is written lossless (larger files than JPEG).", "WebP est ecrit sans perte (fichiers plus gros qu'un JPEG)."),
           FontFamily::Proportional, 11.5f, true);
    ImGui::Dummy(ImVec2(0, 4 * z));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6 * z));
    const bool can_convert = !convert_folder_missing(state.settings);
    const std::string label = convert_button_label(state);
    ImGui::BeginDisabled(!can_convert);
    const Response convert = accent_button(p, "scaling", label);
    ImGui::EndDisabled();
    if (convert.clicked && can_convert)
      frame.result = convert_dialog_result::Confirmed{state.paths, convert_options_of(state.settings)};
    ImGui::SameLine();
    const Response cancel = secondary_button(p, tr("Cancel", "Annuler"));
    if (cancel.clicked) frame.result = convert_dialog_result::Cancelled{};
    if (shown) {
      *shown = ConvertDialogShown{convert.min, convert.max, cancel.min, cancel.max, can_convert, quality_live, values,
                                  webp, subtitle, preview, label};
    }
  }
  ImGui::End();
  // Escape with the format or size list open closes the list only.
  if (escape && !escape_closes_open_popup(escape)) frame.result = convert_dialog_result::Cancelled{};
  return frame;
}

}  // namespace quillmoor
