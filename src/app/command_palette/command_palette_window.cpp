// [SECTION] text helpers
// [SECTION] search row
// [SECTION] results
// [SECTION] key help
// [SECTION] window
#include "app/command_palette/command_palette_window.h"

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/text_shaping.h"
#include "app/kit/theme.h"
#include "text/lang.h"
#include "app/kit/text_field.h"

namespace quillmoor {

namespace {

// [SECTION] text helpers

ImFont* or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

// Rows hold names (favourites, tabs, recent folders): drawn as names are everywhere.
ImVec2 text_size(ImFont* font, std::string_view text) {
  // Empty text has no width but keeps the height of a line.
  return text.empty() ? ImVec2(0, font->FontSize) : kit_text_size(font, text);
}

// Draws `text` at `pos` and returns the x where the next piece starts.
float add_text(ImDrawList* list, ImFont* font, ImVec2 pos, Color32 colour, std::string_view text) {
  // An empty piece leaves x unchanged, so a match at the very start or end of a label needs no
  // special case in result_label.
  if (text.empty()) return pos.x;
  kit_add_text(list, font, pos, to_u32(colour), text);
  return pos.x + text_size(font, text).x;
}

void coloured_text(ImFont* font, Color32 colour, std::string_view text) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// [SECTION] search row

void search_row(const CommandPaletteInput& in, const ThemePalette& p, std::optional<PaletteAction>& chosen,
                CommandPaletteShown* shown) {
  const float z = ui_zoom();
  ImFont* mono = or_current(kit_font(FontFamily::GeistMonoMedium, 11));
  const std::string count = fmt::format("{}{}", in.rows.size(), tr(" result(s)", " resultat(s)"));
  // The horizontal spacing is the same 8 that the field's width below leaves free before the
  // count; the two have to change together.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * z, ImGui::GetStyle().ItemSpacing.y));
  const float frame_h = ImGui::GetFrameHeight();
  const float top = ImGui::GetCursorPosY();
  // Centres the 15 high icon on the taller input frame: with a frame of 23 at zoom 1 it starts 4
  // lower. The cursor then goes back to `top` for the field.
  ImGui::SetCursorPosY(top + (frame_h - 15 * z) * 0.5f);
  draw_icon(lucide_icon("search", 15, p.accent));
  ImGui::SameLine();
  ImGui::SetCursorPosY(top);
  const float count_w = text_size(mono, count).x;
  // The field takes what the count leaves: 500 available and a 70 wide count give 422. It never
  // gets narrower than 40 at zoom 1.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - count_w - 8 * z, 40 * z));
  kit_input_text("##palette_search_box", in.query,
                 FieldOptions{.hint = tr("Command, favorite, drive, tab, recent folder...",
                                         "Commande, favori, disque, onglet, dossier recent...")});
  // These item queries refer to the last item, so they must directly follow the input. Enter ends
  // the editing, and the pressed flag tells that from losing the focus in another way. The index
  // check covers an empty list, where nothing is chosen.
  if (ImGui::IsItemDeactivated() && in.enter_pressed && in.selected < in.rows.size())
    chosen = in.rows[in.selected].action;
  if (shown) shown->search_active = ImGui::IsItemActive();
  // Typing always goes to the query; a button held elsewhere keeps its press
  // until it is released, so the focus comes back once no button is down.
  if (!ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere(-1);
  ImGui::SameLine();
  ImGui::SetCursorPosY(top + (frame_h - mono->FontSize) * 0.5f);
  coloured_text(mono, p.muted, count);
  ImGui::PopStyleVar();
}

// [SECTION] results

struct RowMetrics {
  // Heights used to size the list before it is drawn. The drawing in palette_results must add up
  // to the same numbers, or the list shows a gap or scrolls without need.
  float row_h, first_header_h, later_header_h, empty_h;
};

RowMetrics row_metrics(ImFont* body, ImFont* mono10) {
  const float z = ui_zoom();
  const float header = mono10->FontSize + 2 * z;
  // With zoom 1, a body font of 14 and a small font of 10, a header is 12 high, which gives 24 for
  // a row, 14 for the first header, 20 for later ones and 22 for the empty list.
  return {std::max(body->FontSize, 14 * z) + 10 * z, 2 * z + header, 8 * z + header, 8 * z + body->FontSize};
}

// Compares with the row before only, so the rows must arrive grouped by section; a section that
// comes back later gets a second heading. The first test also keeps i - 1 from going below zero.
bool new_section(const std::vector<PaletteItem>& rows, size_t i) {
  return i == 0 || rows[i].section != rows[i - 1].section;
}

// With the sizes above, three commands followed by two places take 14 + 3 * 24 + 20 + 2 * 24 =
// 154.
float results_height(const std::vector<PaletteItem>& rows, const RowMetrics& m) {
  if (rows.empty()) return m.empty_h;
  float h = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (new_section(rows, i)) h += i == 0 ? m.first_header_h : m.later_header_h;
    h += m.row_h;
  }
  return h;
}

void result_label(ImDrawList* list, ImFont* body, ImVec2 pos, const ThemePalette& p, const PaletteItem& row,
                  std::string_view filter) {
  // A label that needs shaping stays one run: pieces drawn one after the
  // other would break its visual order and its joined forms.
  if (auto cut = palette_label_highlight(row.label, filter); cut && !text_needs_shaping(row.label)) {
    // Each piece starts at the x the previous one returned, so the three read as one label with
    // the match in the accent colour.
    pos.x = add_text(list, body, pos, p.text, cut->before);
    pos.x = add_text(list, body, pos, p.accent, cut->match);
    add_text(list, body, pos, p.text, cut->after);
    return;
  }
  add_text(list, body, pos, p.text, row.label);
}

// One row: the whole width is the click target "palette_row<N>".
bool palette_result_row(const CommandPaletteInput& in, size_t i, const ThemePalette& p, const RowMetrics& m,
                        ImFont* body, ImFont* mono11, CommandPaletteShown* shown) {
  const float z = ui_zoom();
  const PaletteItem& row = in.rows[i];
  const bool selected = i == in.selected;
  // Read before the button is submitted, as that moves the cursor on to the next row.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::string id = fmt::format("palette_row{}", i);
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(w, m.row_h));
  const ImVec2 max(pos.x + w, pos.y + m.row_h);
  // Stored before the visibility test, so the list holds one rectangle for each row, including
  // those scrolled out of sight.
  if (shown) shown->rows.emplace_back(pos, max);
  // A row out of view skips its drawing only. Its button has already taken its height, so the
  // scroll range and the scrolling to the selection still work.
  if (!ImGui::IsItemVisible()) return clicked;

  ImDrawList* list = ImGui::GetWindowDrawList();
  if (selected) {
    // Background and accent bar go into the draw list first, so that the icon and the texts appear
    // over them.
    list->AddRectFilled(pos, max, to_u32(p.surface));
    list->AddRectFilled(pos, ImVec2(pos.x + 2 * z, max.y), to_u32(p.accent));
  }
  const float mid = pos.y + m.row_h * 0.5f;
  float x = pos.x + 10 * z;
  // Positions are rounded to whole pixels to keep icon and text sharp.
  draw_icon_at(list, lucide_icon(row.icon, 14, selected ? p.accent : p.muted), ImVec2(x, std::round(mid - 7 * z)),
               14 * z);
  x += 14 * z + 9 * z;
  result_label(list, body, ImVec2(x, std::round(mid - body->FontSize * 0.5f)), p, row, in.filter);
  if (row.hint) {
    // Measured first, so the hint ends 10 before the right edge at zoom 1.
    const float hint_w = text_size(mono11, *row.hint).x;
    add_text(list, mono11, ImVec2(max.x - 10 * z - hint_w, std::round(mid - mono11->FontSize * 0.5f)), p.muted,
             *row.hint);
  }
  return clicked;
}

void palette_results(const CommandPaletteInput& in, const ThemePalette& p, std::optional<PaletteAction>& chosen,
                     CommandPaletteShown* shown) {
  const float z = ui_zoom();
  ImFont* body = or_current(text_style_font(TextStyle::Body));
  ImFont* mono10 = or_current(kit_font(FontFamily::GeistMonoMedium, 10));
  ImFont* mono11 = or_current(kit_font(FontFamily::GeistMonoMedium, 11));
  const RowMetrics m = row_metrics(body, mono10);
  // No taller than what the main window leaves under the search row for the
  // list and the key help below it.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Stands for what command_palette_window draws after the list: two gaps of 4, a separator of 1,
  // the key help line, the spacing between them and the window's padding. A change there has to be
  // repeated here.
  const float below = 8 * z + 1 + ImGui::GetTextLineHeightWithSpacing() + 3 * style.ItemSpacing.y + style.WindowPadding.y;
  const float room = in.area_max.y - 8 * z - ImGui::GetCursorScreenPos().y - below;
  // The smallest of the wanted height, 320 and the room wins, but never less than two rows. At
  // zoom 1 with rows of 24, a list of 154 keeps its height if there is room, a long one stops at
  // 320 and scrolls, and a negative room still gives 48.
  const float height = std::max(std::min({results_height(in.rows, m), 320 * z, room}), 2 * m.row_h);
  // No vertical spacing inside the list, because results_height counts none between rows and
  // headers.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, 0));
  ImGui::BeginChild("palette_results", ImVec2(0, height), false);
  if (in.rows.empty()) {
    ImGui::Dummy(ImVec2(0, 8 * z));
    ImGui::PushFont(body);
    const std::string_view none = tr("No results.", "Aucun resultat.");
    // The precision passes the length, as a string view need not end in a null character.
    ImGui::TextDisabled("%.*s", int(none.size()), none.data());
    ImGui::PopFont();
  }
  for (size_t i = 0; i < in.rows.size(); ++i) {
    if (new_section(in.rows, i)) {
      // This gap, the heading text and the gap of 2 after it make up the header heights of
      // row_metrics.
      ImGui::Dummy(ImVec2(0, (i == 0 ? 2 : 8) * z));
      coloured_text(mono10, p.muted,
                    in.rows[i].section == PaletteSection::Commands ? tr("Commands", "Commandes") : tr("Go to", "Aller a"));
      ImGui::Dummy(ImVec2(0, 2 * z));
    }
    // Runs after search_row, so a click on a row replaces an action that Enter chose in the same
    // frame.
    if (palette_result_row(in, i, p, m, body, mono11, shown)) chosen = in.rows[i].action;
    // Has to stay right after the row, as ImGui scrolls to the line just laid out.
    if (i == in.selected) ImGui::SetScrollHereY(0.5f);  // the selection stays in the middle
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

// [SECTION] key help

void palette_key_help(const ThemePalette& p) {
  const float z = ui_zoom();
  ImFont* mono = or_current(kit_font(FontFamily::GeistMonoMedium, 11));
  // Built on each call, so the words follow a change of language.
  const std::pair<const char*, const char*> items[] = {
      {"\u2191\u2193", tr("browse", "parcourir")},
      {tr("Enter", "Entree"), tr("run", "executer")},
      {tr("Escape", "Echap"), tr("close", "fermer")},
  };
  bool first = true;
  for (const auto& [key, word] : items) {
    // The wide gap separates the pairs and the narrow one ties a key to its word; the first pair
    // starts the line.
    if (!first) ImGui::SameLine(0, 16 * z);
    first = false;
    coloured_text(mono, p.accent, key);
    ImGui::SameLine(0, 4 * z);
    coloured_text(mono, p.muted, word);
  }
}

}  // namespace

// [SECTION] window

void command_palette_window(const CommandPaletteInput& in, std::optional<PaletteAction>& chosen,
                            CommandPaletteShown* shown) {
  const float z = ui_zoom();
  const ThemePalette p = current_palette();
  // Cleared each frame, since the rows are appended and would otherwise pile up.
  if (shown) *shown = {};
  // Inside the main window at any size and zoom: narrower, and nearer the
  // top, in a small one.
  const float area_w = in.area_max.x - in.area_min.x, area_h = in.area_max.y - in.area_min.y;
  // The pivot centres the window across the area and fixes its top edge. At zoom 1 an area 800
  // high puts it 90 down, one of 400 puts it 48 down, and one of 50 stops at the minimum of 8.
  ImGui::SetNextWindowPos(
      ImVec2((in.area_min.x + in.area_max.x) * 0.5f, in.area_min.y + (area_h >= 600 * z ? 90 * z : std::max(8 * z, area_h * 0.12f))),
      ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  // At zoom 1 with a window padding of 8, an area 1280 wide gives the full 560 and one of 400
  // gives 400 - 16 - 16 = 368. The floor of 120 keeps the width positive in a tiny area. The zero
  // leaves the height to the content.
  ImGui::SetNextWindowContentSize(
      ImVec2(std::max(std::min(560 * z, area_w - 16 * z - 2 * ImGui::GetStyle().WindowPadding.x), 120.0f), 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("command_palette", nullptr, flags)) {
    search_row(in, p, chosen, shown);
    ImGui::Dummy(ImVec2(0, 6 * z));
    ImGui::Separator();
    palette_results(in, p, chosen, shown);
    ImGui::Dummy(ImVec2(0, 4 * z));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4 * z));
    palette_key_help(p);
  }
  // Called even when Begin returned false, as ImGui requires.
  ImGui::End();
}

}  // namespace quillmoor
