/*
 * Lays a tab's visible entries out as lines of equal tiles, each with a picture or icon above a
 * centred caption, and reports clicks, drags and drop zones as the details table does. The view
 * scales the metrics by the zoom, derives columns and lines from the width, serves a pending
 * scroll, and lets a clipper choose which lines to draw. Each tile then asks for a thumbnail and
 * falls back to the icon when there is none to show yet.
 */
#include <cmath>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view_parts.h"
#include "app/chrome/quick_preview.h"
#include "app/kit/thumb_loader.h"
#include "app/kit/widgets.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

namespace {

// Large icons of local files: the picture itself, fitted into the square at
// `at`, once the loader has it. False: draw the icon instead.
bool tile_thumbnail(PaneViewCaches& caches, const Tab& tab, const FileEntry& e, IconGridMetrics m, ImVec2 at) {
  // Server and archive entries name no local file.
  if (!m.large || e.is_dir || e.is_parent || !caches.thumbs || tab.remote || tab.archive) return false;
  if (!has_thumbnail_renderer(e.extension)) return false;
  // The size asked for is already zoomed, so a change of zoom requests a picture of the new size.
  ThumbState state = caches.thumbs->request(e.path, e.extension, uint32_t(m.image_size));
  const ThumbHandle* handle = std::get_if<ThumbHandle>(&state);
  // Until the state holds a usable handle the tile draws its icon. A picture without width or
  // height has no proportions to fit, so it is turned away as well.
  if (!handle || !*handle || (*handle)->width == 0 || (*handle)->height == 0) return false;
  ImVec2 size = fit_picture(ImVec2(float((*handle)->width), float((*handle)->height)),
                            ImVec2(m.image_size, m.image_size));
  // Centres the fitted picture: one of 112 by 56 in a square of 112 starts 28 pixels down.
  ImVec2 min(at.x + (m.image_size - size.x) / 2, at.y + (m.image_size - size.y) / 2);
  ImGui::GetWindowDrawList()->AddImage((*handle)->id, min, ImVec2(min.x + size.x, min.y + size.y));
  return true;
}

void icon_grid_tile(const PaneViewInput& in, PaneViewCaches& caches, const Tab& tab, size_t i, IconGridMetrics m, PaneViewReport& out) {
  const ThemePalette& p = in.palette;
  const float z = ui_zoom();
  const FileEntry& e = tab.entries[i];
  const bool selected = !e.is_parent && tab.selection.contains(e.path);
  const bool favorite = is_favorite(in.favorites, e.path);
  push_entry_id(e);
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + m.tile_width, a.y + m.tile_height);
  // The right button has to be named too, since an invisible button answers only to the left one
  // by default.
  ImGui::InvisibleButton("tile", ImVec2(m.tile_width, m.tile_height),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // The button has already taken its place in the layout, so a tile out of view can stop here
  // without moving the others. The id must still be popped, and no drop zone is reported.
  if (!ImGui::IsItemVisible()) {
    ImGui::PopID();
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool hovered = ImGui::IsItemHovered();
  if (selected || i == tab.cursor)
    dl->AddRectFilled(ImVec2(a.x + 2 * z, a.y + 2 * z), ImVec2(b.x - 2 * z, b.y - 2 * z), to_u32(p.accent_soft), 4 * z);
  else if (hovered)
    dl->AddRectFilled(ImVec2(a.x + 2 * z, a.y + 2 * z), ImVec2(b.x - 2 * z, b.y - 2 * z), to_u32(p.transparent), 4 * z);
  ImVec2 inner_min(a.x + 8 * z, a.y + 8 * z), inner_max(b.x - 8 * z, b.y - 8 * z);
  float inner_w = inner_max.x - inner_min.x;
  // At zoom 1 a large tile is 132 wide, 116 inside its margins, so the 112 picture moves in by 2.
  // A small one has 76 inside and moves its 32 picture in by 22.
  float pic_x = inner_min.x + std::max(inner_w - m.image_size, 0.f) / 2;
  if (!tile_thumbnail(caches, tab, e, m, ImVec2(pic_x, inner_min.y))) {
    // No shell icons here: the icon-set picture at 0.55 of the square
    float icon = std::floor(m.image_size * 0.55f);
    EntryGlyph glyph = entry_glyph(e.is_dir, e.is_parent, e.extension);
    // Rounded down, the icon is 61 in a square of 112 and 17 in one of 32; half the remainder on
    // each side centres it.
    draw_icon_at(dl, lucide_icon(entry_icon_name(e.is_dir, e.is_parent, e.extension), icon,
                                 {glyph.tint.r, glyph.tint.g, glyph.tint.b, glyph.tint.a}),
                 ImVec2(pic_x + (m.image_size - icon) / 2, inner_min.y + (m.image_size - icon) / 2), icon);
  }
  // Caption
  ImGui::PushFont(kit_font(FontFamily::Proportional, 11));
  Color32 colour = e.is_dir ? p.muted : p.text;
  if (e.is_hidden) colour = faded(colour, 0.45f);
  float star = favorite ? (10 + 3) * z : 0;
  const std::string shown = shown_name(e.name);
  // The star's room, 10 plus a gap of 3, comes off before the name is fitted, so a long favourite
  // name is cut instead of pushing its star out of the tile.
  const FittedText fitted = fit_text(shown, inner_w - star);
  const std::string& caption = fitted.text;
  ImVec2 ts = kit_text_size(caption);
  float cy = inner_min.y + m.image_size + 4 * z;
  // Name and star are centred together as one block; the maximum keeps the block from starting
  // left of the margin.
  float cx = inner_min.x + std::max(0.f, (inner_w - ts.x - star) / 2);
  kit_add_text(dl, ImVec2(cx, cy + (16 * z - ts.y) / 2), to_u32(colour), caption);
  if (favorite) draw_icon_at(dl, lucide_icon("star", 10, p.accent), ImVec2(cx + ts.x + 3 * z, cy + 3 * z), 10 * z);
  ImGui::PopFont();
  // The preview names the file whole already; one tooltip a frame.
  const bool previewed = entry_hover_previewed(e, hovered);
  tooltip_when_cut(fitted, shown, hovered && !previewed);

  // These queries still refer to the tile's button, because the drawing above goes through the
  // draw list. A widget submitted in between would become the item they ask about.
  if (item_clicked_through_menu(ImGuiMouseButton_Left)) out.listing.clicked = i;
  if (item_clicked_through_menu(ImGuiMouseButton_Right)) out.listing.secondary_clicked = i;
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.listing.double_clicked = i;
  if (!e.is_parent && !in.drag_running && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
    out.listing.drag_started = i;
  if (e.is_dir) out.drop_zones.push_back({e.path, {a.x, a.y, b.x, b.y}});
  if (!e.is_parent) entry_context_menu(p, i, e, favorite, tab, out.listing);
  if (previewed) entry_hover_tooltip(caches, e);
  ImGui::PopID();
}

}  // namespace

void icon_grid_view(const PaneViewInput& in, PaneViewCaches& caches, VisibleRows visible,
                    IconGridMetrics m, PaneViewReport& out) {
  if (visible.count == 0) return;
  const Tab& tab = in.pane.active_tab();
  const float z = ui_zoom();
  // The metrics arrive in points as a copy, so scaling them here does not touch the caller's.
  // Whole pixels keep the tiles on the pixel grid.
  m.image_size = std::round(m.image_size * z);
  m.tile_width = std::round(m.tile_width * z);
  m.tile_height = std::round(m.tile_height * z);
  ImGui::BeginChild(in.side == PaneSide::Left ? "icon_grid_left" : "icon_grid_right", ImVec2(0, 0), false);
  if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0) show_listing_in_its_parents();
  float avail = ImGui::GetContentRegionAvail().x;
  // A pane narrower than a tile still gets one column; written as a negation, the test also
  // catches a width that is not a number.
  if (!(avail >= m.tile_width)) avail = m.tile_width;
  const size_t columns = std::max<size_t>(1, static_cast<size_t>(avail / m.tile_width));
  // Rounds up, so a partly filled last line counts: 23 entries in 5 columns give (23 + 4) / 5 = 5
  // lines.
  const size_t rows = (visible.count + columns - 1) / columns;
  const float pitch = m.tile_height + ImGui::GetStyle().ItemSpacing.y;
  if (tab.scroll_to_cursor) {
    out.scroll_to_cursor_shown = true;
    show_listing_in_its_parents();
    // The cursor's line centred; SetScrollY clamps at the ends.
    const float view = ImGui::GetWindowHeight();
    for (size_t k = 0; k < visible.count; ++k)
      if (visible.at(k) == tab.cursor) {
        ImGui::SetScrollY(std::max(0.f, float(k / columns) * pitch - (view - m.tile_height) / 2));
        break;
      }
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows), pitch);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        size_t k = static_cast<size_t>(r) * columns + c;
        // The last line may hold fewer tiles than there are columns.
        if (k >= visible.count) break;
        // No gap between tiles, as the column count above assumes.
        if (c > 0) ImGui::SameLine(0, 0);
        icon_grid_tile(in, caches, tab, visible.at(k), m, out);
      }
    }
  }
  ImGui::EndChild();
}

}  // namespace quillmoor
