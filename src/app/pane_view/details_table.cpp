/*
 * Draws a tab's visible entries as a scrolling table of up to four columns and records in the
 * report what the pointer did to a header or a row. Each frame the texts are measured first,
 * details_columns turns those needs into widths, and the header is drawn. A pending scroll to the
 * cursor is then served, and a clipper draws the rows in view. The tab is only read here: sort
 * clicks, row clicks and drags leave as a column or an entry index for the caller to apply.
 */
#include <cmath>

#include <fmt/format.h>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/pane_view/details_columns.h"
#include "app/pane_view/pane_view_parts.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Logical heights, times the zoom when drawn.
constexpr float kHeaderHeight = 22;

bool sortable_header(const ThemePalette& p, const char* label, SortColumn column, SortColumn current,
                     SortOrder order) {
  const bool is_current = column == current;
  const float z = ui_zoom();
  const float header_h = kHeaderHeight * z;
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::PushFont(kit_font(FontFamily::Proportional, 11.5f));
  // A narrow column cuts its label with "…", leaving the chevron its room.
  const float chevron = is_current ? (4 + 11) * z : 0;
  // The chevron's room comes off before the label is fitted: at zoom 1 a sorted column 86 wide
  // leaves 86 - 15 = 71 for the text. The maximum keeps the width from going negative in a column
  // narrower than the chevron.
  const FittedText shown = fit_text(label, std::max(ImGui::GetContentRegionAvail().x - chevron, 0.f));
  ImVec2 ts = ImGui::CalcTextSize(shown.text.c_str());
  float w = ts.x + chevron;
  // Every header uses the same button name "sort", so the label is what keeps their ids apart.
  ImGui::PushID(label);
  // ImGui asserts on an invisible button of zero width, which a label cut to nothing would ask
  // for; hence at least 1.
  bool clicked = ImGui::InvisibleButton("sort", ImVec2(std::max(w, 1.f), header_h));
  ImGui::PopID();
  tooltip_when_cut(shown, label, ImGui::IsItemHovered());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(ImVec2(a.x, a.y + (header_h - ts.y) / 2), to_u32(is_current ? p.text : p.muted), shown.text.c_str());
  ImGui::PopFont();
  if (is_current)
    draw_icon_at(dl, lucide_icon(order == SortOrder::Asc ? "chevron-up" : "chevron-down", 11, p.accent),
                 ImVec2(a.x + ts.x + 4 * z, a.y + (header_h - 11 * z) / 2), 11 * z);
  return clicked;
}

// Cell text drawn without layout, centred in the row, so that no cell makes
// its row taller than the clipper's pitch. Cut with "…" when the column is
// narrower than the text, the whole in a tooltip over the cell.
void cell_text(const std::string& text, Color32 colour, float row_h, bool right, bool row_hovered) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The extension is part of a name: drawn as names are.
  const FittedText fitted = fit_text(text, avail);
  // Plain ASCII that was not cut is measured by ImGui itself; a cut text, or one with other
  // characters, goes through the kit's measure.
  const ImVec2 ts = is_ascii(fitted.text) && !fitted.cut ? ImGui::CalcTextSize(fitted.text.c_str())
                                                         : kit_text_size(ImGui::GetFont(), fitted.text);
  // Right alignment applies only while the text leaves room. One as wide as the cell or wider
  // starts at the left edge, so that its beginning is the part that stays visible.
  const float x = right && avail > ts.x ? at.x + avail - ts.x : at.x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + avail, at.y + row_h);
  dl->PushClipRect(at, end, true);
  kit_add_text(dl, ImGui::GetFont(), ImVec2(x, at.y + (row_h - ts.y) / 2), to_u32(colour), fitted.text);
  dl->PopClipRect();
  // The row's hover covers all columns, so the mouse is also tested against this cell; otherwise
  // each cut cell of the row would ask for its tooltip at once.
  tooltip_when_cut(fitted, text, row_hovered && ImGui::IsMouseHoveringRect(at, end));
}

// The widths the columns' texts need, in the cells' monospace font.
DetailsColumnNeeds column_needs(ImFont* mono) {
  DetailsColumnNeeds n;
  n.zoom = ui_zoom();
  // Reads the padding details_table has pushed, so that push has to come first: 8 points at zoom
  // 1.25 are 10 pixels, a gap of 20.
  n.gap = 2 * ImGui::GetStyle().CellPadding.x;
  ImGui::PushFont(mono);
  // The longest sizes format_size writes ("1024.00 kB"), or a folder's word.
  n.size_text = std::max(ImGui::CalcTextSize("1024.00 kB").x, ImGui::CalcTextSize(tr("folder", "dossier")).x);
  // In a monospace font all digits are equally wide, so zeros measure any date.
  n.date_text = ImGui::CalcTextSize("00/00/0000 00:00").x;
  n.day_text = ImGui::CalcTextSize("00/00/0000").x;
  ImGui::PopFont();
  return n;
}

// The date of a file time without its hours and minutes.
std::string day_of(const std::string& when) { return when.substr(0, when.find(' ')); }

}  // namespace

void details_table(const PaneViewInput& in, PaneViewCaches& caches, VisibleRows visible,
                   PaneViewReport& out) {
  const ThemePalette& p = in.palette;
  const Tab& tab = in.pane.active_tab();
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_NoPadOuterX |
                                ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;
  // Cells 8 points apart at every zoom.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8 * ui_zoom(), ImGui::GetStyle().CellPadding.y));
  // The id differs by side, so the two panes keep separate scroll positions. When BeginTable
  // returns false EndTable must not be called, but the pushed padding still has to be popped.
  if (!ImGui::BeginTable(in.side == PaneSide::Left ? "details_left" : "details_right", 4, flags,
                         ImGui::GetContentRegionAvail())) {
    ImGui::PopStyleVar();
    return;
  }
  if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0) show_listing_in_its_parents();
  ImGui::TableSetupScrollFreeze(0, 1);
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 12);
  // From this frame's width: the columns a narrow pane cannot hold whole
  // are dropped rather than cut.
  const DetailsColumns cols = details_columns(ImGui::GetContentRegionAvail().x, column_needs(mono));
  const ImGuiTableColumnFlags fixed = ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize;
  const auto shown_or_not = [](bool shown) { return shown ? 0 : ImGuiTableColumnFlags_Disabled; };
  // Name stretches over what the fixed columns leave. For example, at zoom 1 with gaps of 16 and
  // texts of 64 (size) and 112 (date), a room of 434 leaves 434 - 48 - 140 = 246 for the other
  // three. That is halfway between their least, 210, and their preferred 282, so they get 45, 75
  // and 126, and the name keeps 140.
  ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
  ImGui::TableSetupColumn("ext", fixed | shown_or_not(cols.ext), cols.ext_w);
  ImGui::TableSetupColumn("size", fixed, cols.size_w);
  ImGui::TableSetupColumn("modified", fixed | shown_or_not(cols.modified), cols.modified_w);
  // A disabled column keeps its index, so 0 to 3 mean the same columns at any width; this array
  // has to agree with the flags set above.
  const bool shown[4] = {true, cols.ext, true, cols.modified};

  // Header row
  const float z = ui_zoom();
  // Rounded to whole pixels, so that the pitch below does not pick up a fraction from the zoom
  // that would add up over a long list.
  const float row_h = std::round(kListRowHeight * z);
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderHeight * z);
  const char* labels[4] = {tr("Name", "Nom"), "Ext.", tr("Size", "Taille"), tr("Modified", "Modifie")};
  const SortColumn columns[4] = {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified};
  for (int c = 0; c < 4; ++c) {
    if (!shown[c]) continue;
    ImGui::TableSetColumnIndex(c);
    ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, to_u32(p.panel));
    // Every header cell has its margin of 8 on the left; the table adds none
    // before the first column (its rows start at the pane's edge).
    if (c == 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().CellPadding.x);
    if (sortable_header(p, labels[c], columns[c], tab.sort_column, tab.sort_order)) out.sort_click = columns[c];
  }

  const float cell_pad = ImGui::GetStyle().CellPadding.y;
  // The clipper and the scroll position both multiply this by a row number, so every row must come
  // out exactly this high. This is why cells are painted through the draw list instead of laid out
  // as text.
  const float pitch = row_h + cell_pad * 2;
  if (tab.scroll_to_cursor) {
    out.scroll_to_cursor_shown = true;
    show_listing_in_its_parents();
    // Centred in the part below the frozen header; SetScrollY clamps at the ends.
    const float header = kHeaderHeight * z + cell_pad * 2;
    const float view = ImGui::GetWindowHeight() - header;
    // The cursor is an index into tab.entries, while the offset needs the row's place among the
    // visible ones. If the filter hides the cursor, no row matches and the scroll stays where it
    // is, with the request still reported as shown.
    for (size_t r = 0; r < visible.count; ++r)
      if (visible.at(r) == tab.cursor) {
        // With a pitch of 26 and a view of 286, row 20 starts at 520 and the scroll becomes 520 -
        // 130 = 390: 130 pixels remain above the row and 130 below it.
        ImGui::SetScrollY(std::max(0.f, float(r) * pitch - (view - pitch) / 2));
        break;
      }
  }

  const bool sized_folders = tab.is_local();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(visible.count), pitch);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      // From here on i, not r, identifies the entry: what the report carries has to index
      // tab.entries whatever the filter hides.
      const size_t i = visible.at(static_cast<size_t>(r));
      const FileEntry& e = tab.entries[i];
      const bool selected = !e.is_parent && !tab.selection.empty() && tab.selection.contains(e.path);
      const bool favorite = is_favorite(in.favorites, e.path);
      const float dim = e.is_hidden ? 0.45f : 1.0f;
      const Color32 name_colour = faded(e.is_dir ? p.muted : p.text, dim);
      ImGui::TableNextRow(0, row_h);
      ImGui::TableSetColumnIndex(0);
      push_entry_id(e);
      const bool highlighted = selected || i == tab.cursor;
      // A highlighted row keeps the selection fill under the pointer.
      if (highlighted) {
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::GetStyleColorVec4(ImGuiCol_Header));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImGui::GetStyleColorVec4(ImGuiCol_Header));
      }
      // The selectable covers the whole row and is the item that the hover, click and drag queries
      // below refer to, so they have to run before another item is submitted. Its return value is
      // not used.
      ImGui::Selectable("##row", highlighted,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, row_h));
      if (highlighted) ImGui::PopStyleColor(2);
      const bool row_hovered = ImGui::IsItemHovered();
      if (item_clicked_through_menu(ImGuiMouseButton_Left)) out.listing.clicked = i;
      if (item_clicked_through_menu(ImGuiMouseButton_Right)) out.listing.secondary_clicked = i;
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.listing.double_clicked = i;
      // An active item means the press began on this row, so dragging across other rows does not
      // start a drag from them. The parent entry cannot be dragged.
      if (!e.is_parent && !in.drag_running && ImGui::IsItemActive() &&
          ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        out.listing.drag_started = i;
      const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
      // Any folder row takes drops over its full width, the parent entry included when it is a
      // directory. pane_side_view empties the list again for tabs that are not local.
      if (e.is_dir) out.drop_zones.push_back({e.path, {rmin.x, rmin.y, rmax.x, rmax.y}});
      if (!e.is_parent) entry_context_menu(p, i, e, favorite, tab, out.listing);
      const bool previewed = entry_hover_previewed(e, row_hovered);
      if (previewed) entry_hover_tooltip(caches, e);

      // Name
      ImGui::SameLine(0, 0);
      // The selectable's label is hidden and takes no width, so after SameLine the cursor is back
      // at the start of the name cell.
      ImVec2 pos = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      EntryGlyph glyph = entry_glyph(e.is_dir, e.is_parent, e.extension);
      Color32 tint = faded({glyph.tint.r, glyph.tint.g, glyph.tint.b, glyph.tint.a}, dim);
      draw_icon_at(dl, lucide_icon(entry_icon_name(e.is_dir, e.is_parent, e.extension), 14, tint),
                   ImVec2(pos.x, pos.y + (row_h - 14 * z) / 2), 14 * z);
      float x = pos.x + 14 * z + ImGui::GetStyle().ItemSpacing.x;
      if (favorite) {
        draw_icon_at(dl, lucide_icon("star", 11, p.accent), ImVec2(x, pos.y + (row_h - 11 * z) / 2), 11 * z);
        x += 11 * z + ImGui::GetStyle().ItemSpacing.x;
      }
      float font_h = ImGui::GetFontSize();
      const float name_right = pos.x + ImGui::GetContentRegionAvail().x;
      dl->PushClipRect(ImVec2(x, pos.y), ImVec2(name_right, pos.y + row_h), true);
      const std::string name = shown_name(e.name);
      const FittedText fitted = fit_text(name, name_right - x);
      kit_add_text(dl, ImVec2(x, pos.y + (row_h - font_h) / 2), to_u32(name_colour), fitted.text);
      dl->PopClipRect();
      // The preview names the file, its size and its time whole already:
      // the cells' own tooltips would merge into it (one tooltip a frame).
      const bool cell_tips = row_hovered && !previewed;
      tooltip_when_cut(fitted, name, cell_tips);

      // Ext.
      ImGui::PushFont(mono);
      // Drawn in the monospace font pushed just above, the one column_needs measured with; another
      // font would make the computed widths wrong.
      if (cols.ext && !e.is_dir && !e.is_parent) {
        ImGui::TableSetColumnIndex(1);
        cell_text(e.extension, p.muted, row_h, false, cell_tips);
      }
      // Size
      ImGui::TableSetColumnIndex(2);
      // The parent row's size stays blank. A folder shows its word on a tab that is not local, and
      // on a local one its computed size, or "..." for as long as the request returns nothing.
      if (e.is_parent) {
      } else if (!e.is_dir) {
        cell_text(format_size(e.size), p.text, row_h, true, cell_tips);
      } else if (!sized_folders) {
        cell_text(tr("folder", "dossier"), p.muted, row_h, true, cell_tips);
      } else if (auto s = caches.folder_sizes.request(caches.repaint, e.path)) {
        cell_text(format_size(*s), p.muted, row_h, true, cell_tips);
      } else {
        cell_text("...", p.muted, row_h, true, cell_tips);
      }
      // Modified
      if (cols.modified && e.modified) {
        ImGui::TableSetColumnIndex(3);
        const std::string when = format_file_time(*e.modified);
        cell_text(cols.date_only ? day_of(when) : when, p.muted, row_h, true, cell_tips);
      }
      // Popped in reverse for each row: the font was pushed after the entry's id.
      ImGui::PopFont();
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

}  // namespace quillmoor
