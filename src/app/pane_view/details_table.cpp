#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view_parts.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

namespace {

constexpr float kRowHeight = 20;
constexpr float kHeaderHeight = 22;

bool sortable_header(const ThemePalette& p, const char* label, SortColumn column, SortColumn current,
                     SortOrder order) {
  const bool is_current = column == current;
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::PushFont(kit_font(FontFamily::Proportional, 11.5f));
  ImVec2 ts = ImGui::CalcTextSize(label);
  float w = ts.x + (is_current ? 4 + 11 : 0);
  ImGui::PushID(label);
  bool clicked = ImGui::InvisibleButton("sort", ImVec2(std::max(w, 1.f), kHeaderHeight));
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(ImVec2(a.x, a.y + (kHeaderHeight - ts.y) / 2), to_u32(is_current ? p.text : p.muted), label);
  ImGui::PopFont();
  if (is_current)
    draw_icon_at(dl, lucide_icon(order == SortOrder::Asc ? "chevron-up" : "chevron-down", 11, p.accent),
                 ImVec2(a.x + ts.x + 4, a.y + (kHeaderHeight - 11) / 2), 11);
  return clicked;
}

void right_aligned(const std::string& text, Color32 colour) {
  float w = ImGui::CalcTextSize(text.c_str()).x;
  float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
  ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

void details_table(const PaneViewInput& in, PaneViewCaches& caches, VisibleRows visible,
                   PaneViewReport& out) {
  const ThemePalette& p = in.palette;
  const Tab& tab = in.pane.active_tab();
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_NoPadOuterX |
                                ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, ImGui::GetStyle().CellPadding.y));
  if (!ImGui::BeginTable(in.side == PaneSide::Left ? "details_left" : "details_right", 4, flags,
                         ImGui::GetContentRegionAvail())) {
    ImGui::PopStyleVar();
    return;
  }
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
  ImGui::TableSetupColumn("ext", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 56);
  ImGui::TableSetupColumn("size", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 86);
  ImGui::TableSetupColumn("modified", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 140);

  // Header row
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderHeight);
  const char* labels[4] = {tr("Name", "Nom"), "Ext.", tr("Size", "Taille"), tr("Modified", "Modifie")};
  const SortColumn columns[4] = {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified};
  for (int c = 0; c < 4; ++c) {
    ImGui::TableSetColumnIndex(c);
    ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, to_u32(p.panel));
    if (sortable_header(p, labels[c], columns[c], tab.sort_column, tab.sort_order)) out.sort_click = columns[c];
  }

  const float pitch = kRowHeight + ImGui::GetStyle().CellPadding.y * 2;
  if (tab.scroll_to_cursor) {
    out.scroll_to_cursor_shown = true;
    for (size_t r = 0; r < visible.count; ++r)
      if (visible.at(r) == tab.cursor) {
        float view = ImGui::GetWindowHeight() - kHeaderHeight;
        ImGui::SetScrollY(std::max(0.f, r * pitch - (view - pitch) / 2));
        break;
      }
  }

  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 12);
  const bool sized_folders = tab.is_local();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(visible.count), pitch);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const size_t i = visible.at(static_cast<size_t>(r));
      const FileEntry& e = tab.entries[i];
      const bool selected = !e.is_parent && !tab.selection.empty() && tab.selection.contains(e.path);
      const bool favorite = is_favorite(in.favorites, e.path);
      const float dim = e.is_hidden ? 0.45f : 1.0f;
      const Color32 name_colour = faded(e.is_dir ? p.muted : p.text, dim);
      ImGui::TableNextRow(0, kRowHeight);
      ImGui::TableSetColumnIndex(0);
      ImGui::PushID(static_cast<int>(i));
      ImGui::Selectable("##row", selected || i == tab.cursor,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, kRowHeight));
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.listing.clicked = i;
      if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) out.listing.secondary_clicked = i;
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.listing.double_clicked = i;
      if (!e.is_parent && !in.drag_running && ImGui::IsItemActive() &&
          ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        out.listing.drag_started = i;
      const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
      if (e.is_dir) out.drop_zones.push_back({e.path, {rmin.x, rmin.y, rmax.x, rmax.y}});
      if (!e.is_parent) entry_context_menu(p, i, e, favorite, tab, out.listing);
      if (!e.is_dir && !e.is_parent && ImGui::IsItemHovered() && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
        entry_hover_tooltip(caches, e);

      // Name
      ImGui::SameLine(0, 0);
      ImVec2 pos = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      EntryGlyph glyph = entry_glyph(e.is_dir, e.is_parent, e.extension);
      Color32 tint = faded({glyph.tint.r, glyph.tint.g, glyph.tint.b, glyph.tint.a}, dim);
      draw_icon_at(dl, lucide_icon(entry_icon_name(e.is_dir, e.is_parent, e.extension), 14, tint),
                   ImVec2(pos.x, pos.y + 3), 14);
      float x = pos.x + 14 + ImGui::GetStyle().ItemSpacing.x;
      if (favorite) {
        draw_icon_at(dl, lucide_icon("star", 11, p.accent), ImVec2(x, pos.y + 4.5f), 11);
        x += 11 + ImGui::GetStyle().ItemSpacing.x;
      }
      float font_h = ImGui::GetFontSize();
      dl->PushClipRect(ImVec2(x, pos.y), ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + kRowHeight), true);
      dl->AddText(ImVec2(x, pos.y + (kRowHeight - font_h) / 2), to_u32(name_colour), e.name.c_str());
      dl->PopClipRect();

      // Ext.
      ImGui::TableSetColumnIndex(1);
      ImGui::PushFont(mono);
      if (!e.is_dir && !e.is_parent) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_u32(p.muted));
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
        ImGui::TextUnformatted(e.extension.c_str());
        ImGui::PopStyleColor();
      }
      // Size
      ImGui::TableSetColumnIndex(2);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
      if (e.is_parent) {
      } else if (!e.is_dir) {
        right_aligned(format_size(e.size), p.text);
      } else if (!sized_folders) {
        right_aligned(tr("folder", "dossier"), p.muted);
      } else if (auto s = caches.folder_sizes.request(caches.repaint, e.path)) {
        right_aligned(format_size(*s), p.muted);
      } else {
        right_aligned("...", p.muted);
      }
      // Modified
      ImGui::TableSetColumnIndex(3);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
      if (e.modified) right_aligned(format_file_time(*e.modified), p.muted);
      ImGui::PopFont();
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

}  // namespace quillmoor
