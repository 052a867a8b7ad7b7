/*
 * Draws the search window from SearchState and edits the text fields and options in it directly.
 * It does not search by itself: starting, cancelling, closing and opening a hit are written into
 * SearchRequests for the caller to carry out. The hits go through a list clipper that draws only
 * the rows in view. That works because the height is computed once per frame and the same value is
 * given to the clipper and to each row.
 */
#include "app/search_window/search_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include "app/kit/modal_input.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "text/utf8.h"
#include "app/kit/text_field.h"

namespace quillmoor {

namespace {

// One search gives rows of one kind (a content search gives content hits
// only), so every row takes the height of the first: the list then draws only
// the rows in view however many hits there are.
float result_row_height(const SearchState& state) {
  const float line_h = ImGui::GetTextLineHeight();
  // With a line height of 16 and a spacing of 4, content hits take 36 and name hits 16. An empty
  // list counts as one line.
  const bool two_lines = !state.results.empty() && state.results.front().line.has_value();
  return two_lines ? line_h * 2 + ImGui::GetStyle().ItemSpacing.y : line_h;
}

// One invisible button covers the whole row and moves the layout on by exactly `height`. Icon,
// path and text are then painted over it through the draw list, which does not move the layout at
// all.
void result_row(const SearchHit& hit, size_t index, float height, SearchRequests& requests, const ThemePalette& p,
                ShownControls* shown) {
  const float z = ui_zoom();
  const float line_h = ImGui::GetTextLineHeight();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const bool content_hit = hit.line.has_value();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The index tells rows apart, as they all use the same button name.
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("search_result", ImVec2(width, height));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  note_shown_control(shown, index, "search_result");
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (hovered) list->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(p.surface), 3 * z);
  const IconImage icon = lucide_icon("file-code", 12, p.muted);
  draw_icon_at(list, icon, ImVec2(pos.x, pos.y + (line_h - 12 * z) / 2), 12 * z);
  // Converted for display only; the requests below carry the original hit.path.
  const std::string path = shown_name(utf8_lossy(hit.path.native()));
  float x = pos.x + 12 * z + 6 * z;
  // The line number stays whole after the path: the path is what gets cut.
  const std::string number = content_hit ? ":" + std::to_string(*hit.line) : std::string();
  const float number_w = content_hit ? ImGui::CalcTextSize(number.c_str()).x + 6 * z : 0.0f;
  // For a row 400 wide at zoom 1, the icon and its gap take 18 and a line number 28 wide takes 34
  // with its gap, which leaves 348 for the path.
  const FittedText fitted = fit_text(path, pos.x + width - x - number_w);
  kit_add_text(list, ImVec2(x, pos.y), to_u32(p.text), fitted.text);
  tooltip_when_cut(fitted, path, hovered);
  if (content_hit) {
    // The number follows the path as drawn, cut or not, instead of standing at the right edge.
    x += kit_text_size(fitted.text).x + 6 * z;
    list->AddText(ImVec2(x, pos.y), to_u32(p.muted), number.c_str());
    ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
    // Relies on line_text being set whenever `line` is; only `line` has been tested.
    const std::string& text = *hit.line_text;
    // The indent equals the icon plus its gap, so the found text starts right under the path.
    const ImVec2 second(pos.x + 18 * z, pos.y + line_h + spacing);
    if (mono)
      list->AddText(mono, 11 * z, second, to_u32(p.muted), text.data(), text.data() + text.size());
    else
      list->AddText(second, to_u32(p.muted), text.data(), text.data() + text.size());
  }
  // A content hit opens at its line, while a name hit is shown in its folder. A name hit whose
  // path has no parent gives no request.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (content_hit) {
      requests.open_in_editor = std::make_pair(hit.path, *hit.line);
    } else if (hit.path.has_parent_path()) {
      requests.show_in_pane = std::make_pair(hit.path.parent_path(), hit.path);
    }
  }
}

}  // namespace

// A search that examined files but found nothing still gives a text, such as "0 result(s) out of
// 120 file(s)".
std::string search_status_text(const SearchState& state) {
  if (state.files_examined == 0) return {};
  return std::to_string(state.results.size()) + tr(" result(s) out of ", " resultat(s) sur ") +
         std::to_string(state.files_examined) + tr(" file(s)", " fichier(s)");
}

void show_search_window(SearchState& state, SearchRequests& requests, const ThemePalette& p, ShownControls* shown) {
  fit_next_window(ImVec2(580, 480));
  // The title bar is hidden, so this title only identifies the window to ImGui; it stays the same
  // in both languages.
  if (ImGui::Begin("Rechercher", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    keep_window_inside();
    if (dialog_header(p, "search", p.accent, tr("Search", "Rechercher")) || escape_closes_this_window())
      requests.close = true;
    // The fields and the results scroll under the title when the window is
    // too short for both (a small main window, a large zoom).
    ScrollBody body("search_body");
    // Enter in any of the three fields starts the search, as the button does;
    // Escape leaves the field with what was typed, the next one closes.
    const FieldOptions enter{.flags = ImGuiInputTextFlags_EnterReturnsTrue, .escape_keeps_text = true};
    bool entered = false;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Folder:", "Dossier :"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // `|=` evaluates its right side each time, so the remaining fields are still drawn in the
    // frame where one reports Enter. With `||` they would be skipped.
    entered |= kit_input_text("##folder", state.folder_text, enter);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Name mask (e.g. *.rs):", "Masque de nom (ex : *.rs) :"));
    ImGui::SameLine();
    entered |= kit_input_text("##mask", state.mask_text, enter);
    note_shown_control(shown, 0, "mask");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Content:", "Contenu :"));
    ImGui::SameLine();
    entered |= kit_input_text("##content", state.content_text, enter);
    // Enter does nothing during a search, just as the Search button gives way to Cancel below.
    if (entered && !state.running) requests.start = true;
    ImGui::Checkbox(tr("Regular expression", "Expression reguliere"), &state.use_regex);
    ImGui::SameLine();
    ImGui::Checkbox(tr("Case sensitive", "Respecter la casse"), &state.case_sensitive);
    if (state.running) {
      if (secondary_button(p, tr("Cancel", "Annuler")).clicked) requests.cancel = true;
      note_shown_control(shown, 0, "Cancel");
      ImGui::SameLine();
      busy_spinner(p);
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      fitted_text(std::to_string(state.files_examined) + tr(" file(s) scanned...", " fichier(s) analyse(s)..."));
    } else {
      if (accent_button(p, "search", tr("Search", "Rechercher")).clicked) requests.start = true;
      note_shown_control(shown, 0, "Search");
      const std::string status = search_status_text(state);
      if (!status.empty()) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        fitted_text(status);
      }
    }
    ImGui::Separator();
    // The list keeps room for a few results however little the fields leave.
    const float height = result_row_height(state);
    // Three rows with their spacing: 3 * (36 + 4) = 120 for content hits. If less room is left,
    // the list grows past the view and the surrounding body scrolls.
    const float least = 3 * (height + ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("search_results", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, least)), false);
    ImGuiListClipper clipper;
    // ImGui adds the item spacing after each row, so the step must include it. A step that differs
    // from what result_row really takes would shift the rows against the scroll position.
    clipper.Begin(static_cast<int>(state.results.size()), height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        result_row(state.results[static_cast<size_t>(i)], static_cast<size_t>(i), height, requests, p, shown);
    ImGui::EndChild();
  }
  // End is due even when Begin returns false, so it stays outside the condition.
  ImGui::End();
}

}  // namespace quillmoor
