/*
 * Draws the conversion form for one frame, writing edits straight into the caller's settings, and
 * reports how the frame ended. The row helpers run top to bottom inside one two-column table, so a
 * choice made in an upper row already shapes the rows under it in the same frame. Some of them
 * return what they showed or what was asked for, and the window function gathers that for its
 * result. No conversion or folder picking happens here: confirming only hands out the paths with
 * options built from the settings.
 */
#include "app/convert_dialog/convert_dialog_window.h"

#include <algorithm>
#include <array>

#include <imgui_stdlib.h>

#include "app/kit/draw_text.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/modal_input.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "app/kit/zoom.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "app/kit/text_field.h"

namespace quillmoor {

namespace {

using kit_draw::icon;
using kit_draw::text;

// A value field `points` wide, or narrower where the window can grow no wider.
float field_width(float points) { return std::min(points * ui_zoom(), room_to_widest()); }

// The labels wrap past this share of the widest row, leaving the values
// their room in a small window or at a large zoom.
constexpr float kLabelShare = 0.3f;

// Edits an int copy, because DragInt works on int. Clamping while still unsigned keeps a huge
// value from turning negative in the cast. A stored 0 is shown as 1, but `value` is written only
// when the field reports a change, so drawing alone never alters it.
bool pixel_size_field(const char* id, uint32_t& value, float width) {
  int v = int(std::clamp<uint32_t>(value, 1, 65535));
  ImGui::SetNextItemWidth(width);
  if (!ImGui::DragInt(id, &v, 4.0f, 1, 65535, "%d px", ImGuiSliderFlags_AlwaysClamp)) return false;
  value = uint32_t(std::clamp(v, 1, 65535));
  return true;
}

// Starts a table row and leaves the cursor in its value column, so whatever the caller draws next
// lands beside the label. It needs an open table. An empty label gives a continuation row under
// the previous one.
void label_cell(const ThemePalette& p, std::string_view label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.text));
  // The wrap position is measured from the window's left edge, hence the cursor's x is added. With
  // a widest content of 400 pixels the label wraps 120 pixels after its start.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + most_content_width() * kLabelShare);
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::TableNextColumn();
}

void format_row(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, "Format");
  ImGui::SetNextItemWidth(field_width(220));
  if (ImGui::BeginCombo("##convert_format", convert_format_label(s.output_format).c_str())) {
    // Walks the formats by number, which needs the enum to run from 0 without gaps up to
    // kConvertFormatCount.
    for (uint8_t v = 0; v < kConvertFormatCount; ++v) {
      const auto f = static_cast<ConvertFormat>(v);
      if (ImGui::Selectable(convert_format_label(f).c_str(), f == s.output_format)) s.output_format = f;
    }
    ImGui::EndCombo();
  }
}

// Returns whether quality applies to the chosen format. Otherwise the slider stays in place,
// greyed out, so the grid keeps its shape and the stored quality survives a switch to another
// format and back.
bool quality_row(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Quality", "Qualite"));
  const bool live = convert_quality_live(s.output_format);
  ImGui::BeginDisabled(!live);
  // The range 1 to 100 also keeps the later cast to uint8_t lossless.
  int q = std::clamp<int>(s.quality, 1, 100);
  ImGui::SetNextItemWidth(field_width(220));
  if (ImGui::SliderInt("##convert_quality", &q, 1, 100, "%d", ImGuiSliderFlags_AlwaysClamp)) s.quality = uint8_t(q);
  ImGui::EndDisabled();
  return live;
}

// Returns true when value rows were drawn under the mode list. Original needs neither numbers nor
// the enlarge choice, so it ends after the list.
bool size_rows(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Size", "Taille"));
  ImGui::SetNextItemWidth(field_width(220));
  if (ImGui::BeginCombo("##convert_resize", resize_mode_label(s.resize_mode).c_str())) {
    for (ResizeMode m : kResizeModeOrder)
      if (ImGui::Selectable(resize_mode_label(m).c_str(), m == s.resize_mode)) s.resize_mode = m;
    ImGui::EndCombo();
  }
  if (s.resize_mode == ResizeMode::Original) return false;
  label_cell(p, "");
  switch (s.resize_mode) {
    case ResizeMode::Percent:
      ImGui::SetNextItemWidth(field_width(100));
      ImGui::DragFloat("##convert_percent", &s.percent, 1.0f, 1.0f, 1000.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp);
      break;
    // Both modes edit the same width and height that the Width and Height modes use, so numbers
    // carry over when the mode changes.
    case ResizeMode::FitBox:
    case ResizeMode::Exact: {
      // The two fields share what the "x" and its two gaps leave. At zoom 1 with 180 of room and
      // 23 taken in between, each gets (180 - 23) / 2 = 78.5 instead of 100; the floor of 1 keeps
      // the width positive in a tiny window.
      const float between = ImGui::CalcTextSize("x").x + 2 * ImGui::GetStyle().ItemSpacing.x;
      const float each = std::min(100 * ui_zoom(), std::max((room_to_widest() - between) / 2, 1.0f));
      pixel_size_field("##convert_w", s.target_width, each);
      ImGui::SameLine();
      text(p.text, "x");
      ImGui::SameLine();
      pixel_size_field("##convert_h", s.target_height, each);
      break;
    }
    case ResizeMode::Width: pixel_size_field("##convert_w", s.target_width, field_width(100)); break;
    case ResizeMode::Height: pixel_size_field("##convert_h", s.target_height, field_width(100)); break;
    case ResizeMode::LongestSide:
      pixel_size_field("##convert_side", s.target_longest_side, field_width(100));
      break;
    case ResizeMode::Original: break;
  }
  label_cell(p, "");
  wrapped_checkbox(tr("Enlarge smaller images##convert_enlarge", "Agrandir les images plus petites##convert_enlarge"),
                   &s.enlarge);
  return true;
}

// Returns true in the frame the browse button is clicked; the folder text itself is left for the
// caller to fill.
bool destination_rows(ConvertDialogState& state, const ThemePalette& p) {
  ConvertDialogSettings& s = state.settings;
  bool browse = false;
  label_cell(p, "Destination");
  // The radio buttons store 0 or 1 here and the result is cast back, so those numbers must stay
  // equal to NextToEachImage and InFolder in the enum.
  int d = int(s.destination);
  const std::string in_folder = convert_destination_label(ConvertDestination::InFolder);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room = room_to_widest();
  ImGui::RadioButton(convert_destination_label(ConvertDestination::NextToEachImage).c_str(), &d, 0);
  // The second choice goes under the first where the row has no room for both.
  const float used = ImGui::GetItemRectSize().x + style.ItemSpacing.x;
  // Predicts the second button's width before drawing it: a square of frame height, the inner gap
  // and the label. With 158 used and 20 + 4 + 90 to come, both fit a room of 272 or more.
  if (used + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(in_folder.c_str()).x <= room)
    ImGui::SameLine();
  ImGui::RadioButton(in_folder.c_str(), &d, 1);
  s.destination = static_cast<ConvertDestination>(d);
  label_cell(p, "");
  // Tested after the radio buttons wrote the destination, so the folder field opens up in the
  // frame of the click.
  ImGui::BeginDisabled(s.destination != ConvertDestination::InFolder);
  // Keeps room for the one or two icon buttons after the field, each with its gap. At 24 + 8
  // apiece, two take 64, so a room of 280 leaves the field 216 rather than 250.
  const float buttons = (state.other_pane_folder ? 2 : 1) * (icon_button_width() + style.ItemSpacing.x);
  ImGui::SetNextItemWidth(std::min(250 * ui_zoom(), std::max(room_to_widest() - buttons, 1.0f)));
  kit_input_text("##convert_folder", s.folder_text);
  ImGui::SameLine();
  ImGui::PushID("convert_browse");
  if (icon_button(p, "folder-open").clicked) browse = true;
  ImGui::PopID();
  // Hovering refers to the icon button just drawn. The flag lets the tooltip explain it even while
  // the block is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr("Browse...", "Parcourir..."));
  if (state.other_pane_folder) {
    ImGui::SameLine();
    ImGui::PushID("convert_other_pane");
    if (icon_button(p, "panel-right").clicked) s.folder_text = state.other_pane_folder->native();
    ImGui::PopID();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", tr("Other pane's folder", "Dossier de l'autre panneau"));
  }
  ImGui::EndDisabled();
  return browse;
}

void suffix_and_policy_rows(ConvertDialogSettings& s, const ThemePalette& p) {
  label_cell(p, tr("Name suffix", "Suffixe du nom"));
  ImGui::SetNextItemWidth(field_width(140));
  kit_input_text("##convert_suffix", s.name_suffix, FieldOptions{.hint = tr("e.g. _web", "ex. _web")});
  label_cell(p, tr("If the file exists", "Si le fichier existe"));
  const std::string rename = exists_policy_label(ExistsPolicy::Rename), replace = exists_policy_label(ExistsPolicy::Replace),
                    skip = exists_policy_label(ExistsPolicy::Skip);
  // The numbers must match the values of ExistsPolicy, as `current` is cast from the enum and back
  // to it.
  const std::array<OptionButton, 3> options = {OptionButton{0, rename}, OptionButton{1, replace}, OptionButton{2, skip}};
  uint8_t current = uint8_t(s.exists_policy);
  bool changed = false;
  const float z = ui_zoom();
  // The frame around the options is drawn last, once their size is known. The row starts 2 points
  // inside `start`, the group yields its lower right corner, and the border goes 2 points beyond
  // that.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 2 * z, start.y + 2 * z));
  ImGui::BeginGroup();
  option_button_row("convert_exists_policy", options, current, p, changed);
  ImGui::EndGroup();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(max.x + 2 * z, max.y + 2 * z), to_u32(p.border), 4 * z);
  if (changed) s.exists_policy = static_cast<ExistsPolicy>(current);
}

}  // namespace

std::string convert_folder_picker_title() { return tr("Destination folder", "Dossier de destination"); }

// The result stays StillOpen unless something ends the dialog. Later checks overwrite earlier
// ones, so Escape, tested after the buttons, wins over a Convert click of the same frame. `shown`
// is filled only when the window's content was drawn.
ConvertDialogFrame image_convert_dialog_window(ConvertDialogState& state, const ThemePalette& p, bool escape,
                                               ConvertDialogShown* shown) {
  ConvertDialogFrame frame;
  const float z = ui_zoom();
  // Size and position are first-use defaults, so a window the user has moved is not pulled back to
  // the centre on the next frame.
  ImGui::SetNextWindowSize(ImVec2(460 * z, 0), ImGuiCond_FirstUseEver);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  fit_next_window(ImVec2(0, 0));
  const bool open = ImGui::Begin("##image_convert_dialog", nullptr,
                                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  if (open) {
    keep_window_inside();
    mark_modal_window();
    if (dialog_header(p, "scaling", p.accent, tr("Convert / resize", "Convertir / redimensionner")))
      frame.result = convert_dialog_result::Cancelled{};
    // The settings scroll under the title; Convert and Cancel stay below them.
    ScrollBody body("##convert_body");
    icon("image", 14, p.muted);
    ImGui::SameLine();
    const std::string subtitle = convert_dialog_subtitle(state);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
    fitted_line(subtitle);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6 * z));
    // These stay false if the table is not drawn, since the rows that set them are then skipped.
    bool quality_live = false, values = false;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * z, 4 * z));
    // Both columns as wide as their cells: the window fits the grid.
    if (ImGui::BeginTable("convert_grid", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX)) {
      ImGui::TableSetupColumn("##l", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("##v", ImGuiTableColumnFlags_WidthFixed);
      format_row(state.settings, p);
      quality_live = quality_row(state.settings, p);
      values = size_rows(state.settings, p);
      frame.browse_requested = destination_rows(state, p);
      suffix_and_policy_rows(state.settings, p);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 6 * z));
    // Built after the rows, so it describes the settings as edited in this frame.
    const std::string preview = convert_preview_line(state);
    // Both branches push a font, which keeps the single PopFont below balanced when the small one
    // is missing.
    if (ImFont* small = kit_font(FontFamily::Proportional, 11.5f)) ImGui::PushFont(small);
    else ImGui::PushFont(ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
    fitted_line(preview);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const bool webp = state.settings.output_format == ConvertFormat::WebP;
    if (webp)
      text(p.muted,
           tr("WebP is written lossless (larger files than JPEG).", "WebP est ecrit sans perte (fichiers plus gros qu'un JPEG)."),
           FontFamily::Proportional, 11.5f, true);
    body.footer();
    ImGui::Dummy(ImVec2(0, 4 * z));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6 * z));
    // Read after the destination rows, so typing a folder enables the button at once. The click is
    // tested against it again below, so Confirmed is not reported with the folder missing.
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
  // ImGui wants End after each Begin, even one that returned false.
  ImGui::End();
  // Escape with the format or size list open closes the list only.
  if (escape && !escape_closes_open_popup(escape)) frame.result = convert_dialog_result::Cancelled{};
  return frame;
}

}  // namespace quillmoor
