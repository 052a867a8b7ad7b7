/*
 * Draws a pane's tabs on one line, then a button for a new one, and reports clicks without
 * changing the pane. The indices it reports are places in the tab list as drawn this frame. A tab
 * is laid out from left to right with spacers around its pin, label and close button; only then is
 * its right edge known, so its clickable area and its underline come last. Item spacing is zero,
 * so tabs touch and the gaps inside them are explicit.
 */
#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view_parts.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// The clickable square is 16 points wide and the icon 12, hence the 2 point offset. The hover fill
// is painted first to stay under the icon. A null tooltip shows none.
bool small_icon_button(const char* id, std::string_view icon, Color32 tint, const char* tooltip) {
  const float z = ui_zoom();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton(id, ImVec2(16 * z, 16 * z));
  if (ImGui::IsItemHovered())
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + 16 * z, pos.y + 16 * z),
                                              ImGui::GetColorU32(ImGuiCol_ButtonHovered), 3 * z);
  draw_icon_at(ImGui::GetWindowDrawList(), lucide_icon(icon, 12, tint), ImVec2(pos.x + 2 * z, pos.y + 2 * z), 12 * z);
  if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

}  // namespace

void tab_strip_row(const PaneViewInput& in, TabStripReport& out) {
  const ThemePalette& p = in.palette;
  const Pane& pane = in.pane;
  const size_t count = pane.tabs.size();  // a tab added this frame shows from the next one
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4 * z);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 1));
  for (size_t i = 0; i < count; ++i) {
    const Tab& tab = pane.tabs[i];
    const bool current = i == pane.active;
    const Color32 title_colour = current ? p.text : p.muted;
    // The current tab offers its pin in both states; another tab shows it only when pinned.
    const bool show_pin = current || tab.pinned;
    // A lone tab and a pinned tab have no close button, so neither can be reported for closing
    // here.
    const bool show_close = current && count >= 2 && !tab.pinned;
    // Remote wins over archive when a tab is both.
    const std::string_view icon = tab.remote ? "globe" : tab.archive ? "file-archive" : "folder";
    const std::string title = shown_name(tab.title());
    // The names "pin", "close" and "tab" repeat in each tab; the index keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) ImGui::SameLine(0, 0);
    ImVec2 tab_min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10 * z, 28 * z));
    if (show_pin) {
      ImGui::SameLine(0, 0);
      // (28 - 16) / 2 = 6 points centres the small button in the row.
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, tab_min.y + 6 * z));
      if (small_icon_button("pin", "pin", tab.pinned ? p.accent : p.muted,
                            tab.pinned ? tr("Unpin this tab", "Detacher cet onglet")
                                       : tr("Pin this tab (protects a remote connection from an accidental close)",
                                            "Epingler cet onglet (protege une connexion distante d'une fermeture "
                                            "par megarde)")))
        out.pin_toggle = i;
      ImGui::SameLine(0, 7 * z);
    } else {
      ImGui::SameLine(0, 0);
    }
    // The two fonts can give different widths, so the title is measured after the push.
    ImFont* font = kit_font(current ? FontFamily::GeistSansMedium : FontFamily::Proportional, 13);
    ImGui::PushFont(font);
    ImVec2 text_size = kit_text_size(title);
    ImVec2 label_pos(ImGui::GetCursorScreenPos().x, tab_min.y);
    // The 13 point icon and a gap of 7 make the 20 at which the title is painted below: a title 60
    // pixels wide at zoom 1 takes 80.
    float label_w = (13 + 7) * z + text_size.x;
    ImGui::SetCursorScreenPos(label_pos);
    ImGui::Dummy(ImVec2(label_w, 28 * z));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    draw_icon_at(dl, lucide_icon(icon, 13, title_colour), ImVec2(label_pos.x, label_pos.y + 7.5f * z), 13 * z);
    kit_add_text(dl, ImVec2(label_pos.x + 20 * z, label_pos.y + (28 * z - text_size.y) / 2), to_u32(title_colour),
                 title);
    ImGui::PopFont();
    if (show_close) {
      ImGui::SameLine(0, 7 * z);
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, tab_min.y + 6 * z));
      if (small_icon_button("close", "x", p.muted, nullptr)) out.tab_to_close = i;
    }
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, tab_min.y));
    ImGui::Dummy(ImVec2(10 * z, 28 * z));
    // The right margin was the last item, so its edge is the tab's.
    float right = ImGui::GetItemRectMax().x;
    if (!current) {
      // The whole tab answers, margins included; its pin, submitted first,
      // keeps its own clicks.
      const ImRect whole(tab_min, ImVec2(right, tab_min.y + 28 * z));
      const ImGuiID id = ImGui::GetID("tab");
      // ItemAdd registers the area without moving the cursor, so it can cover items already laid
      // out. It returns false when the area is clipped, and the click test is then skipped.
      if (ImGui::ItemAdd(whole, id)) {
        bool hovered = false, held = false;
        if (ImGui::ButtonBehavior(whole, id, &hovered, &held)) {
          out.tab_to_activate = i;
          out.side_clicked = true;
        }
      }
    }
    // The accent marks the current tab of the active side; the other side's current tab gets the
    // border colour.
    Color32 line = current ? (in.is_active ? p.accent : p.border) : Color32{};
    dl->AddRectFilled(ImVec2(tab_min.x, tab_min.y + 26 * z), ImVec2(right, tab_min.y + 28 * z), to_u32(line));
    ImGui::PopID();
  }
  ImGui::SameLine(0, 0);  // the strip's items follow each other with no space
  {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + 4 * z));
    ImVec2 b = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("new_tab", ImVec2(21 * z, 21 * z))) {
      out.new_tab = true;
      // Opening or activating a tab also counts as a click on this side; using a pin or a close
      // button does not set this.
      out.side_clicked = true;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::GetWindowDrawList()->AddRectFilled(b, ImVec2(b.x + 21 * z, b.y + 21 * z),
                                                ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4 * z);
      ImGui::SetTooltip("%s", tr("New tab (Ctrl+T)", "Nouvel onglet (Ctrl+T)"));
    }
    draw_icon_at(ImGui::GetWindowDrawList(), lucide_icon("plus", 13, p.muted), ImVec2(b.x + 4 * z, b.y + 4 * z), 13 * z);
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 1));
}

}  // namespace quillmoor
