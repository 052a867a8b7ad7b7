/*
 * Draws one side of the window from top to bottom and gathers what the user did into a single
 * report. The tab strip, toolbar and path field come first, then the filter box when a filter is
 * active, then either a placeholder or the listing in the chosen view. The helpers shared by both
 * views live here too, so that ids, fading, menus and hover previews behave the same in each. Most
 * user actions are only recorded, for the caller to apply after drawing.
 */
#include "app/pane_view/pane_view.h"

#include <imgui_internal.h>

#include <cmath>

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view_parts.h"
#include "app/kit/widgets.h"
#include "pane_view/listing_error_heading.h"
#include "text/lang.h"

namespace quillmoor {

// Unscaled points. Any mode other than LargeIcons, List included, gets the small metrics.
IconGridMetrics icon_grid_metrics(ViewMode mode) {
  if (mode == ViewMode::LargeIcons) return {112, 132, 152, true};
  return {32, 92, 70, false};
}

float listing_first_row_height(ViewMode mode) {
  // A row and its cell padding; a line of tiles and the gap below it.
  return mode == ViewMode::List ? kListRowHeight + 2 * 2 : icon_grid_metrics(mode).tile_height + 4;
}

bool is_favorite(const std::vector<fs::path>& favorites, const fs::path& path) {
  for (const fs::path& f : favorites)
    if (path_equal(f, path)) return true;
  return false;
}

// The path identifies an entry, so its id survives sorting and filtering, which a row number would
// not. The caller must pop it.
void push_entry_id(const FileEntry& e) {
  const std::string& name = e.path.native();
  ImGui::PushID(name.data(), name.data() + name.size());
}

void show_listing_in_its_parents() {
  ImGuiWindow* listing = ImGui::GetCurrentWindow();
  // Has to run while the listing's own window is current, since it scrolls the windows around that
  // one until the listing's rectangle is in view.
  if (listing->ParentWindow) ImGui::ScrollToRectEx(listing->ParentWindow, listing->Rect());
}

Color32 faded(Color32 c, float k) {
  // Scales alpha along with the colours and rounds to nearest: 255 at 0.45 is 114.75 and becomes
  // 115. The minimum keeps a factor above 1 from overflowing the byte; k must not be negative.
  auto ch = [k](uint8_t v) { return static_cast<uint8_t>(std::min(255.f, v * k + 0.5f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

void entry_context_menu(const ThemePalette& p, size_t index, const FileEntry& e, bool favorite, const Tab& tab,
                        ListingReport& out) {
  if (!begin_context_menu("##entry_menu")) return;
  ImGui::Dummy(ImVec2(200 * ui_zoom(), 0));  // at least 200 points wide
  for (const MenuItem& item :
       entry_menu_items(e.extension, e.is_dir, favorite, tab.remote.has_value(), tab.archive.has_value())) {
    if (item.separator_before) ImGui::Separator();
    ImGui::PushID(static_cast<int>(item.action));
    std::optional<std::string_view> key;
    if (item.shortcut) key = *item.shortcut;
    if (menu_item_row(p, item.icon, item.label, key).clicked) {
      // Only noted, with the entry's index in tab.entries; nothing is carried out while the rows
      // are being drawn.
      out.menu_action = std::pair{index, item.action};
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  end_menu();
}

bool entry_hover_previewed(const FileEntry& e, bool hovered) {
  // Any open popup holds the preview back, so it does not cover a context menu. The views also use
  // this answer to silence their own tooltips.
  return !e.is_dir && !e.is_parent && hovered && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

void entry_hover_tooltip(PaneViewCaches& caches, const FileEntry& e) {
  ImGui::BeginTooltip();
  hover_preview(caches.preview, e, caches.thumbs);
  ImGui::EndTooltip();
}

PaneViewReport pane_side_view(const PaneViewInput& in, PaneViewCaches& caches, ImVec2 size) {
  PaneViewReport report;
  const ThemePalette& p = in.palette;
  const ImGuiIO& io = ImGui::GetIO();
  report.ctrl = io.KeyCtrl;
  report.shift = io.KeyShift;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  report.pane_rect = {origin.x, origin.y, origin.x + size.x, origin.y + size.y};

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_u32(p.bg));
  ImGui::BeginChild(in.side == PaneSide::Left ? "pane_left" : "pane_right", size, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // BeginChild has already taken the background and the zero padding; popping both at once keeps
  // them from reaching the child's contents.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  tab_strip_row(in, report.tabs);
  {
    ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + ImGui::GetContentRegionAvail().x, a.y + 1),
                                              to_u32(p.border));
    // Painting on the draw list does not move the cursor, so this reserves the line's one pixel.
    ImGui::Dummy(ImVec2(0, 1));
  }
  path_toolbar_row(in, report.toolbar);
  path_field_row(in, report);

  Tab& tab = in.pane.active_tab();
  // The parent entry, when there is one, comes first and is not counted: a folder holding only
  // that entry counts 0 and gets the placeholder.
  const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
  const size_t count = tab.entries.size() - (has_parent ? 1 : 0);
  if (tab.filter_active) {
    std::vector<size_t> vis = tab.visible_indices();
    size_t shown = vis.size() - ((!vis.empty() && tab.entries[vis.front()].is_parent) ? 1 : 0);
    pane_filter_box(tab, shown, count, p);
  }

  // An error replaces the listing even if entries remain. With a filter active an empty result
  // keeps the listing, so the user can still see and change the filter.
  if ((count == 0 && !tab.filter_active) || tab.error) {
    empty_folder_placeholder(tab.error, p, has_parent, tab.archive.has_value(), report);
  } else {
    // Sorting must come before visible_indices below: those are positions in tab.entries and would
    // point at other entries after a re-sort.
    if (in.view_mode == ViewMode::List) resort_with_folder_sizes(tab, caches.folder_sizes, caches.repaint);
    std::vector<size_t> filtered;
    // A null list stands for all entries in order. When a filter applies, rows points into
    // filtered, which therefore has to live until the view has been drawn.
    VisibleRows rows{nullptr, tab.entries.size()};
    if (!tab.filter.empty()) {
      filtered = tab.visible_indices();
      rows = {&filtered, filtered.size()};
    }
    if (in.view_mode == ViewMode::List)
      details_table(in, caches, rows, report);
    else
      icon_grid_view(in, caches, rows, icon_grid_metrics(in.view_mode), report);
  }
  if (!tab.is_local()) report.drop_zones.clear();
  ImGui::EndChild();
  return report;
}

std::optional<ImVec2> poll_drag_release(std::optional<PaneDrag>& drag) {
  if (!drag) return std::nullopt;
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return std::nullopt;
  // The drag is emptied before the point is returned, so a caller that needs its side or paths
  // must take them beforehand.
  drag.reset();
  return ImGui::GetIO().MousePos;
}

}  // namespace quillmoor

namespace quillmoor {

void empty_folder_placeholder(const std::optional<std::string>& error, const ThemePalette& p, bool has_parent,
                              bool in_archive, PaneViewReport& out) {
  // Sizes are points: times the zoom, as the icons and fonts drawn here.
  const float z = ui_zoom();
  const float avail_w = ImGui::GetContentRegionAvail().x;
  // Centres a block of about 110 points: a height of 400 at zoom 1 gives 145 above it. A low pane
  // still keeps 12.
  float top = std::max(12 * z, (ImGui::GetContentRegionAvail().y - 110 * z) / 2);
  top = std::round(top * 32) / 32;
  ImGui::Dummy(ImVec2(0, top));
  auto space = [&](float points) { ImGui::Dummy(ImVec2(0, points * z)); };
  // Uses the width measured at the start; content wider than the pane begins at the left edge.
  auto centred = [&](float w) { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (avail_w - w) / 2)); };
  auto text_line = [&](const char* text, Color32 colour, ImFont* font) {
    // A null font selects ImGui's default. The push comes before the measuring, so the centring
    // fits the font drawn.
    ImGui::PushFont(font);
    centred(ImGui::CalcTextSize(text).x);
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  };
  auto button = [&](const char* text, bool& flag) {
    space(10);
    centred(ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().FramePadding.x);
    // Raises the flag on a click and never clears it, so the report's value from elsewhere is
    // kept.
    if (secondary_button(p, text).clicked) flag = true;
  };
  if (error) {
    centred(22 * z);
    draw_icon(lucide_icon("shield-alert", 22, p.warning));
    space(8);
    text_line(listing_error_heading(*error), p.text, nullptr);
    space(3);
    text_line(error->c_str(), p.muted, kit_font(FontFamily::GeistMonoMedium, 11.5f));
    if (has_parent) button(tr("Back to parent folder", "Revenir au dossier parent"), out.go_up_clicked);
  } else {
    centred(22 * z);
    draw_icon(lucide_icon("folder-open", 22, p.muted));
    space(8);
    text_line(tr("This folder is empty", "Ce dossier est vide"), p.muted, nullptr);
    // Inside an archive no new folder is offered.
    if (!in_archive) button(tr("New folder", "Nouveau dossier"), out.new_folder_clicked);
  }
}

}  // namespace quillmoor
