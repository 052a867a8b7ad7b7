/*
 * Shows a scanned folder tree as crumbs, a list and a treemap, under a status line with Cancel or
 * Rescan. A place in the tree is a path of child indexes counted from the root: the window's stack
 * holds the current one, and clicks in the three views yield a new one of the same form. The
 * window function resolves the stack to a folder first, and the views then work from that folder
 * and the resolved path. The stack is not changed here; navigation, cancel, rescan and close are
 * left in the requests for the caller.
 */
#include "app/disk_usage_window/disk_usage_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "app/kit/fit_text.h"
#include "app/kit/flow_row.h"
#include "app/kit/modal_input.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "text/utf8.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

constexpr Color32 kTreemapBackground = rgb(0x0B0C0E);
// Fill of a folder without children in the tree. One with children gets no fill of its own, as the
// tiles inside it stand for it.
constexpr Color32 kFolderTile = rgb(0x333842);

// The list's fill: the treemap's in the dark theme; in the light theme the
// rows' dark names need a light ground, the palette's lightest.
Color32 disk_list_fill(const ThemePalette& p) {
  // Compares whole palettes, so one that differs from the dark palette in some colour takes the
  // lighter fill too.
  return p == ThemePalette::for_dark_mode(true) ? kTreemapBackground : p.surface2;
}

ImU32 rgba_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
Color32 rgba_colour(Rgba c) { return Color32{c.r, c.g, c.b, c.a}; }

// Centres a line in the remaining area. The Dummy claims that area for the layout, at least 10 by
// 10 pixels, while the text is painted over it and is no item itself. In an area 400 wide, a text
// of 100 starts 150 in.
void centred_note(const char* text, const ThemePalette& p) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size(std::max(avail.x, 10.0f), std::max(avail.y, 10.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImFont* font = ImGui::GetFont();
  const float px = 13 * ui_zoom();
  const ImVec2 ts = font->CalcTextSizeA(px, FLT_MAX, 0, text);
  ImGui::GetWindowDrawList()->AddText(font, px, ImVec2(pos.x + (size.x - ts.x) / 2, pos.y + (size.y - ts.y) / 2),
                                      to_u32(p.muted), text);
}

// One invisible button takes the clicks for the whole row, and everything visible is painted over
// it. `index` is the child's place in its parent: it keeps the button's ID unique and becomes the
// last step of the path on a click. The row's height must stay what the caller's clipper assumes.
void list_row(const DiskNode& child, size_t index, uint64_t folder_size, const std::vector<size_t>& stack,
              DiskUsageRequests& requests, const ThemePalette& p, ShownControls* shown) {
  const float z = ui_zoom();
  const float row_h = 24 * z;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("row", ImVec2(width, row_h));
  ImGui::PopID();
  note_shown_control(shown, index, "disk_row");
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) list->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(p.surface));
  const float mid = pos.y + row_h / 2;
  // Folders take the warning colour. Files take the colour of their extension, the same one their
  // treemap tile has, so that list and map can be matched by eye; the bar further down uses it as
  // well.
  Color32 colour = p.warning;
  std::string_view icon_name = "folder";
  if (!child.is_dir) {
    colour = rgba_colour(extension_color(child.name));
    icon_name = entry_icon_name(false, false, file_name_extension(child.path));
  }
  const IconImage icon = lucide_icon(icon_name, 13, colour);
  float x = pos.x + 6 * z;
  draw_icon_at(list, icon, ImVec2(x, mid - 6.5f * z), 13 * z);
  x += 13 * z + 5 * z;
  // A font baked at the size drawn: scaled down from a larger one, the
  // one-pixel stroke of "_" falls between pixel rows and vanishes.
  ImFont* body = kit_font(FontFamily::Proportional, 12);
  // The sized font may be missing; the current one then stands in, and the figures fall back to
  // the name's font in turn.
  if (!body) body = ImGui::GetFont();
  const std::string name = kit_shown_text(child.name);
  const float name_x = x;
  // From the right: size, bar, share. In a narrow list (small window, large
  // zoom) the bar and then the size give way, so that the name keeps room
  // for a readable start and is never drawn over the figures.
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
  if (!mono) mono = body;
  const std::string size_text = format_size(child.size);
  const std::string share_text = disk_share_text(child.size, folder_size);
  const ImVec2 size_ts = mono->CalcTextSizeA(11 * z, FLT_MAX, 0, size_text.c_str());
  const ImVec2 share_ts = mono->CalcTextSizeA(10.5f * z, FLT_MAX, 0, share_text.c_str());
  const float end = pos.x + width - 6 * z;
  // The width of six capital M is the least the name must keep before the figures give way.
  const float least_name = body->CalcTextSizeA(12 * z, FLT_MAX, 0, "MMMMMM").x;
  const float bar_w = 6 * z + 44 * z, size_w = size_ts.x + 6 * z;
  const float share_w = share_ts.x + 8 * z;
  // Say zoom 1, a name starting at 24, a least name of 60, and widths with gaps of 56 for the
  // size, 50 for the bar and 38 for the share. A row 260 wide ends at 254 and leaves 86, so all is
  // shown. At 220 only 46 is left, so the bar goes and the name gets 96. At 180 even that yields
  // 56, so the size goes too and the share stays alone.
  const bool with_bar = end - name_x - size_w - bar_w - share_w >= least_name;
  const bool with_size = with_bar || end - name_x - size_w - share_w >= least_name;
  // The left edge of what has been placed so far. Each figure moves it further left, so a figure
  // left out closes its gap by itself.
  float right = end;
  if (with_size) {
    right -= size_ts.x;
    list->AddText(mono, 11 * z, ImVec2(right, mid - size_ts.y / 2), to_u32(p.text), size_text.c_str());
    right -= 6 * z;
  }
  if (with_bar) {
    right -= 44 * z;
    // An empty folder would divide by zero; its children count as a share of 0.
    const float share = folder_size == 0 ? 0.0f : static_cast<float>(child.size) / static_cast<float>(folder_size);
    list->AddRectFilled(ImVec2(right, mid - 4 * z), ImVec2(right + 44 * z, mid + 4 * z), to_u32(p.transparent), 1 * z);
    // A quarter of the folder fills 11 of the 44 points. At zoom 1, the half-pixel limit below
    // leaves the bar empty for shares under about 1.1 %.
    const float fill = std::clamp(share, 0.0f, 1.0f) * 44 * z;
    // A fill that covers no pixel is left out: its smoothed edge alone
    // would show as a sliver at the start of an empty bar.
    if (fill >= 0.5f)
      list->AddRectFilled(ImVec2(right, mid - 4 * z), ImVec2(right + fill, mid + 4 * z), to_u32(colour), 1 * z);
    right -= 6 * z;
  }
  list->AddText(mono, 10.5f * z, ImVec2(right - share_ts.x, mid - share_ts.y / 2), to_u32(p.muted),
                share_text.c_str());
  // The name takes what the figures leave; a cut one ends in "…", and a
  // room too small even for "…" draws none.
  const float room = right - share_ts.x - 8 * z - name_x;
  const FittedText fitted = fit_text(name, room, body, 12 * z);
  // Measured again because the cut text can still be wider than a very small or negative room.
  if (body->CalcTextSizeA(12 * z, FLT_MAX, 0, fitted.text.c_str()).x <= room)
    list->AddText(body, 12 * z, ImVec2(name_x, mid - 6 * z), to_u32(p.text), fitted.text.c_str());
  // The name was painted, not drawn as an item, so hovering anywhere on the row brings up the full
  // name.
  tooltip_when_cut(fitted, name, hovered);
  // Only folders can be entered; a click on a file does nothing. With the stack {2, 0}, a click on
  // row 3 asks for {2, 0, 3}.
  if (clicked && child.is_dir) {
    std::vector<size_t> path = stack;
    path.push_back(index);
    requests.navigate = std::move(path);
  }
}

}  // namespace

std::string disk_usage_title(const DiskUsageWindow& window) {
  return tr("Disk usage - ", "Espace disque - ") + utf8_lossy(window.root.native());
}

// The share with one decimal, as 1 of 3 gives "33.3%". A folder of size 0 gives "0.0%" instead of
// dividing by zero.
std::string disk_share_text(uint64_t size, uint64_t folder_size) {
  const float share = folder_size == 0 ? 0.0f : static_cast<float>(size) / static_cast<float>(folder_size);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f%%", static_cast<double>(share) * 100.0);
  return buffer;
}

// Scanning is tested first, so the running counts win even when a tree is already there. With
// neither a scan nor a tree the text is empty.
std::string disk_usage_status_text(const DiskUsageWindow& window) {
  if (window.scanning)
    return tr("Scanning... ", "Analyse en cours... ") + std::to_string(window.files) +
           tr(" file(s), ", " fichier(s), ") + format_size(window.bytes);
  if (!window.tree) return {};
  std::string text = format_size(window.tree->size) + tr(" used on disk - ", " utilises sur le disque - ") +
                     std::to_string(disk_tree_items(window)) +
                     tr(" item(s) scanned", " element(s) analyse(s)");
  // A stopped scan says so rather than passing for a whole one.
  if (window.partial) text += tr(" (partial: the scan was cancelled)", " (partiel : l'analyse a ete annulee)");
  return text;
}

// Draws the map of `folder` into `area`, given in pixels, and returns the index path of a folder
// picked with the mouse, if there is one. Call it directly after the item that covers the area:
// hovering and pressing are read from the last item.
std::optional<std::vector<size_t>> draw_disk_treemap(const DiskNode& folder, const std::vector<size_t>& stack,
                                                     TreemapRect area, const ThemePalette&) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Laid out in points, as its least area, insets and lines are; drawn in
  // pixels, `z` of them to the point.
  const float z = ui_zoom();
  const ImVec2 a(area.min_x, area.min_y), b(area.max_x, area.max_y);
  list->AddRectFilled(a, b, to_u32(kTreemapBackground), 3 * z);
  std::vector<TreemapItem> items;
  // At zoom 2, an area from 100 to 900 pixels is laid out from 50 to 450 and multiplied back when
  // drawn. The mouse is divided by the zoom too, so that it can be compared with the tiles.
  layout_disk_treemap(folder, stack, TreemapRect{area.min_x / z, area.min_y / z, area.max_x / z, area.max_y / z},
                      kTreemapMinArea, items);
  const ImVec2 mouse(ImGui::GetIO().MousePos.x / z, ImGui::GetIO().MousePos.y / z);
  const bool hovering = ImGui::IsItemHovered();
  // Points into `items`, which must therefore not change until the tooltip is drawn.
  const TreemapItem* hovered = nullptr;
  for (const TreemapItem& item : items) {
    // Only nodes without children are filled; the folders around them get an outline in the next
    // pass.
    if (!item.node->children.empty()) continue;
    const TreemapRect& r = item.rect;
    const ImU32 fill = item.node->is_dir ? to_u32(kFolderTile) : rgba_u32(extension_color(item.node->name));
    // A rounded corner shows only on tiles of a few points; the many smaller
    // ones take the plain rectangle, four vertices instead of an outline.
    const float rounding = r.max_x - r.min_x >= 4 && r.max_y - r.min_y >= 4 ? z : 0.0f;
    list->AddRectFilled(ImVec2(r.min_x * z, r.min_y * z), ImVec2(r.max_x * z, r.max_y * z), fill, rounding);
    if (hovering && r.contains(mouse.x, mouse.y)) hovered = &item;
  }
  // The outlines come in a pass of their own so that no tile drawn later covers them. Depth 0 is
  // skipped, which leaves the map's outer edge without a line.
  for (const TreemapItem& item : items) {
    if (item.depth == 0 || !item.node->is_dir || item.node->children.empty()) continue;
    const TreemapRect& r = item.rect;
    list->AddRect(ImVec2(r.min_x * z, r.min_y * z), ImVec2(r.max_x * z, r.max_y * z), IM_COL32(0, 0, 0, 180), 0, 0, z);
  }
  std::optional<std::vector<size_t>> navigate;
  if (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) {
    // Searched from the end, so where several folders contain the point, the one laid out last is
    // taken. Files are passed over: pointing at a file picks a folder around it.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->node->is_dir && it->rect.contains(mouse.x, mouse.y)) {
        navigate = it->index_path;
        break;
      }
    }
  }
  if (hovered) {
    // A share of the folder on show, not of the whole scan, so it changes with the level.
    const double share = folder.size == 0 ? 0.0 : static_cast<double>(hovered->node->size) * 100.0 / static_cast<double>(folder.size);
    char line[64];
    std::snprintf(line, sizeof line, " (%.1f %%)", share);
    ImGui::BeginTooltip();
    kit_text(shown_name(hovered->node->name));
    ImGui::TextUnformatted((format_size(hovered->node->size) + line).c_str());
    kit_text(shown_name(utf8_lossy(hovered->node->path.native())));
    ImGui::EndTooltip();
  }
  return navigate;
}

// Draws the whole window and only notes in `requests` what was asked for. An Escape meant for this
// window counts as its close control.
void show_disk_usage_window(DiskUsageWindow& window, DiskUsageRequests& requests, const ThemePalette& p,
                            ShownControls* shown) {
  const float z = ui_zoom();
  const ImGuiViewport* view = ImGui::GetMainViewport();
  // Set on every frame, so the window stays centred when the main window changes size; NoMove fits
  // with that.
  ImGui::SetNextWindowPos(view->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  fit_next_window(ImVec2(900, 620), ImVec2(480, 340));
  if (ImGui::Begin("disk_usage_window", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings)) {
    if (dialog_header(p, "hard-drive", p.accent, disk_usage_title(window)) || escape_closes_this_window())
      requests.close = true;
    const std::string status = disk_usage_status_text(window);
    // The button stays at the status's end; a status too long for what it
    // leaves ends in "…", whole in a tooltip.
    auto status_before = [&](const char* button) {
      // With 880 available, a gap of 8 and a button of 90, the status gets 782. The floor of 1
      // below covers a window narrower than the button.
      const float room = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x - secondary_button_width(button);
      ImGui::AlignTextToFramePadding();
      fitted_text(status, std::max(room, 1.0f));
      ImGui::SameLine();
    };
    if (window.scanning) {
      busy_spinner(p);
      ImGui::SameLine();
      const char* cancel = tr("Cancel", "Annuler");
      status_before(cancel);
      if (secondary_button(p, cancel).clicked) requests.cancel = true;
      note_shown_control(shown, 0, "Cancel");
    } else if (window.tree) {
      const char* rescan = tr("Rescan", "Reanalyser");
      if (window.partial) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.warning));
      status_before(rescan);
      if (window.partial) ImGui::PopStyleColor();
      if (secondary_button(p, rescan).clicked) requests.rescan = true;
      note_shown_control(shown, 0, "Rescan");
    }
    // Depends on the tree alone: if one is present during a scan, it stays on show and can be
    // browsed.
    if (!window.tree) {
      ImGui::Dummy(ImVec2(0, 4 * z));
      centred_note(tr("Scanning...", "Analyse en cours..."), p);
    } else {
      // Crumbs: the root, then each folder along the stack.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 4 * z));
      const DiskNode* node = &*window.tree;
      // The part of the stack that still leads somewhere in this tree. If the stack is {2, 5} but
      // child 2 has only three children, the walk stops at {2} and that folder is shown.
      // Everything below builds on this path and not on the stack, so the new paths fit the tree.
      std::vector<size_t> valid;
      for (size_t index : window.stack) {
        if (index >= node->children.size()) break;
        node = &node->children[index];
        valid.push_back(index);
      }
      // The crumbs wrap onto further lines in a narrow window; a crumb longer
      // than a whole line ends in "…", whole in a tooltip.
      FlowRow crumbs("crumbs");
      // Moves one level down per round of the loop. The crumb's lambda reads it and `depth` by
      // reference, so it has to run before item() returns.
      const DiskNode* crumb = &*window.tree;
      for (size_t depth = 0; depth <= valid.size(); ++depth) {
        if (depth > 0) crumb = &crumb->children[valid[depth - 1]];
        const std::string key = std::to_string(depth);
        crumbs.item(key.c_str(), [&] {
          if (depth > 0) {
            ImGui::TextUnformatted(">");
            ImGui::SameLine();
          }
          const ImGuiWindow* w = ImGui::GetCurrentWindow();
          // The width of a full line, whatever the cursor's position, less the ">" and its gap for
          // crumbs after the root. With 400 in all, 7 for the sign and 4 for the gap, 389 is left
          // for the name.
          const float line = ImGui::GetContentRegionMaxAbs().x - w->ContentRegionRect.Min.x -
                             (depth > 0 ? ImGui::CalcTextSize(">").x + ImGui::GetStyle().ItemSpacing.x : 0.0f);
          const std::string name = kit_shown_text(crumb->name);
          const FittedText fitted = fit_text(name, std::max(line, 1.0f));
          // The links share the name "crumb", so the depth is what tells their IDs apart.
          ImGui::PushID(static_cast<int>(depth));
          // The last crumb is the folder already on show, so it is plain text and not a link.
          if (depth == valid.size()) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.text));
            kit_text(fitted.text);
            ImGui::PopStyleColor();
          } else {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.accent));
            // A crumb's depth is the number of indexes that lead to it. With {2, 0, 3}, the crumb
            // at depth 1 asks for {2}, and the root asks for an empty path, which is still a
            // request.
            if (kit_selectable(fitted.text, "crumb", false, 0, kit_text_size(fitted.text)))
              requests.navigate = std::vector<size_t>(valid.begin(), valid.begin() + static_cast<long>(depth));
            ImGui::PopStyleColor();
            note_shown_control(shown, depth, "crumb");
          }
          tooltip_when_cut(fitted, name, ImGui::IsItemHovered());
          ImGui::PopID();
        });
      }
      ImGui::PopStyleVar();
      ImGui::Dummy(ImVec2(0, 4 * z));
      if (!node->is_dir || node->children.empty()) {
        centred_note(tr("This folder has nothing to show.", "Ce dossier ne contient rien a afficher."), p);
      } else {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The list takes 32 % of the width, held between 220 and 380 points, then gives way so
        // that the map keeps 200, but not below 150. At zoom 1, a width of 880 gives about 282;
        // 400 gives 220, cut to 200; 300 ends at 150.
        float list_w = std::min(std::max(0.32f * avail.x, 220 * z), 380 * z);
        list_w = std::min(list_w, std::max(avail.x - 200 * z, 150 * z));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(disk_list_fill(p)));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2 * z, 2 * z));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 3 * z);
        // A child window without a border ignores WindowPadding unless this flag is set.
        ImGui::BeginChild("disk_usage_list", ImVec2(list_w, avail.y), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGuiListClipper clipper;
        // Only rows in view are drawn, which keeps huge folders quick. The clipper computes
        // positions from this height, so it must equal the row height in list_row plus the item
        // spacing; otherwise rows would shift while scrolling.
        clipper.Begin(static_cast<int>(node->children.size()), 24 * z + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step())
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            list_row(node->children[static_cast<size_t>(i)], static_cast<size_t>(i), node->size, valid, requests, p,
                     shown);
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 rest = ImGui::GetContentRegionAvail();
        // InvisibleButton does not accept a size of zero, hence at least 1 pixel each way. This
        // button is the item whose hover and press state draw_disk_treemap reads.
        const ImVec2 size(std::max(rest.x, 1.0f), std::max(rest.y, 1.0f));
        ImGui::InvisibleButton("disk_treemap", size);
        note_shown_control(shown, 0, "treemap");
        // A request from a crumb or a list row in this frame is kept; the map's answer counts only
        // when there is none.
        if (auto go = draw_disk_treemap(*node, valid, TreemapRect{pos.x, pos.y, pos.x + size.x, pos.y + size.y}, p))
          if (!requests.navigate) requests.navigate = std::move(go);
      }
    }
  }
  // Called even when Begin returned false, as ImGui requires.
  ImGui::End();
}

}  // namespace quillmoor
