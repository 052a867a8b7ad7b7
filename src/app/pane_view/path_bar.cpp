/*
 * Draws three rows of a pane side: the navigation buttons, the editable path with its entry count,
 * and the badge of a typed filter. Clicks and entered paths are not acted on here: the two bars
 * write them into the caller's output, and only the text of the path field is edited in place.
 * Much is painted at absolute positions, which do not advance the layout, so both bars end by
 * putting the cursor back at their left edge, 28 points lower. Sizes are in points and are
 * multiplied by ui_zoom() to get pixels.
 */
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view_parts.h"
#include "app/kit/widgets.h"
#include "chrome/commands.h"
#include "chrome/toolbar_buttons.h"
#include "text/lang.h"
#include "app/kit/text_field.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

// A disabled button (Back or Forward with an empty history) looks like
// icon_button with its icon tinted `muted` at full opacity, and does not react.
void disabled_icon_button(const ThemePalette& p, std::string_view icon) {
  ButtonLook look;
  look.icon = icon;
  look.icon_size = 16;
  look.icon_tint = p.muted;
  look.fill = p.transparent;
  look.outline = p.border;
  look.outline_active = p.border;
  look.min_size = ImVec2(24, 24);
  // Must be pushed before BeginDisabled, which multiplies the style's alpha by it: at 1 the muted
  // tint is not dimmed a second time.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  ImGui::BeginDisabled();
  kit_button(look);
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
}

// Leaves the line open after the button, so the next one follows on the same row. The tooltip
// shows in both states, but a click counts only when enabled.
bool toolbar_button(const ThemePalette& p, std::string_view icon, const std::string& tooltip, bool enabled) {
  bool clicked = false;
  if (enabled)
    clicked = icon_button(p, icon).clicked;
  else
    disabled_icon_button(p, icon);
  // By default ImGui reports a disabled item as not hovered; the flag keeps the tooltip on a
  // greyed Back or Forward.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) kit_tooltip(tooltip);
  ImGui::SameLine(0, 2 * ui_zoom());
  return clicked && enabled;
}

}  // namespace

// Sorts the buttons into a row and an overflow menu before drawing any of them. `out` is written
// only on a click, so without one it keeps the caller's value.
void path_toolbar_row(const PaneViewInput& in, std::optional<ToolbarButton>& out) {
  const ThemePalette& p = in.palette;
  const Tab& tab = in.pane.active_tab();
  const float z = ui_zoom();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The threshold follows the zoom: at zoom 2 a pane needs 660 pixels to count as wide.
  const bool wide = avail >= 330 * z;
  const std::string other = in.side == PaneSide::Left ? tr("right", "droit") : tr("left", "gauche");
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + avail, a.y + 28 * z), to_u32(p.panel));
  ImGui::SetCursorScreenPos(ImVec2(a.x + 6 * z, a.y + 2 * z));
  const Lang lang = interface_lang();
  // Used by the row and by the menu, so a button that folds keeps the same enabled state.
  auto enabled_of = [&](const PaneToolbarButton& b) {
    return b.button == ToolbarButton::Back      ? !tab.back.empty()
           : b.button == ToolbarButton::Forward ? !tab.forward.empty()
                                                : true;
  };

  // What fits in the row stays there; the rest (and the wide-only buttons of
  // a narrow pane) folds into the overflow menu at its end.
  const std::vector<PaneToolbarButton> buttons = pane_toolbar_buttons();
  const float button_w = icon_button_width();
  // The gap must equal the one toolbar_button leaves after itself, or the widths summed below
  // drift from what is drawn.
  const float gap = 2 * z;
  const float separator_w = 9 * z + gap;
  // The row starts 6 points in, and as much is kept free at its right end.
  const float room = avail - 12 * z;
  // Both lists hold pointers into `buttons`, which must not change while they are in use.
  std::vector<const PaneToolbarButton*> row, folded;
  float used = 0;
  for (const PaneToolbarButton& b : buttons) {
    if (b.wide_only && !wide) {
      folded.push_back(&b);
      continue;
    }
    // A separator is counted only when a button precedes it in the row, since none is drawn before
    // the first.
    const float w = (b.separator_before && !row.empty() ? separator_w : 0) + button_w + gap;
    // Once one button has folded, those after it fold too, even if they would fit: the menu then
    // continues the row in order.
    if (folded.empty() && used + w <= room) {
      row.push_back(&b);
      used += w;
    } else {
      folded.push_back(&b);
    }
  }
  // The overflow button needs its own room: give back buttons until it fits.
  while (!folded.empty() && !row.empty() && used + button_w > room) {
    // For example, with 24 pixel buttons, no separators, zoom 1 and a room of 100, three buttons
    // use 78 and the fourth folds. The overflow button would then end at 102, so the third is
    // given back too: 52 + 24 fits.
    const PaneToolbarButton* last = row.back();
    row.pop_back();
    // The pop comes first so that row.empty() answers as it did when this button was added, and
    // exactly the same width is taken off.
    used -= (last->separator_before && !row.empty() ? separator_w : 0) + button_w + gap;
    // Buttons leave the row from its end, so each goes to the front of the menu to keep the order.
    folded.insert(folded.begin(), last);
  }

  for (const PaneToolbarButton* b : row) {
    if (b->separator_before && b != row.front()) {
      toolbar_separator(p);
      ImGui::SameLine(0, gap);
    }
    // The ID comes from the button, not from its place, so it stays the same when a resize folds
    // others.
    ImGui::PushID(static_cast<int>(b->button));
    const bool enabled = enabled_of(*b);
    if (toolbar_button(p, command_icon(b->command), pane_toolbar_tooltip(*b, other, lang), enabled)) out = b->button;
    ImGui::PopID();
  }
  if (!folded.empty()) {
    if (icon_button(p, "ellipsis").clicked) ImGui::OpenPopup("##toolbar_more");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("More", "Plus"));
    if (begin_menu("##toolbar_more")) {
      for (const PaneToolbarButton* b : folded) {
        ImGui::PushID(static_cast<int>(b->button));
        const bool enabled = enabled_of(*b);
        ImGui::BeginDisabled(!enabled);
        const std::string label = pane_toolbar_tooltip(*b, other, lang);
        if (menu_item_row(p, command_icon(b->command), label).clicked && enabled) {
          out = b->button;
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::PopID();
      }
      end_menu();
    }
  }
  // Ends the line that the last toolbar_button left open.
  ImGui::NewLine();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + 28 * z));
}

void path_field_row(const PaneViewInput& in, PaneViewReport& out) {
  const ThemePalette& p = in.palette;
  Tab& tab = in.pane.active_tab();
  // Only the first entry can be the parent row, and it is not counted as an item. The empty test
  // comes first because front() needs an entry.
  const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
  const size_t count = tab.entries.size() - (has_parent ? 1 : 0);
  const std::string count_text = fmt::format("{}{}", count, tr(" items", " elements"));
  const float z = ui_zoom();
  ImVec2 a = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(a.x + 10 * z, a.y + 3 * z));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6 * z, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  float badge_w = 0;
  if (tab.archive) badge_w = ImGui::CalcTextSize(tr("read-only", "lecture seule")).x + (10 + 5 + 14 + 6) * z;
  // The count's font is pushed only later, so its width is estimated at 6.5 points a byte. "12
  // items" in 400 pixels at zoom 1, outside an archive, leaves 400 - (20 + 52 + 14) = 314.
  float field_w = avail - (20 + 6.5f * count_text.size() + 14) * z - badge_w;
  // The focus goes to the next item submitted, so this must stay before the field.
  if (in.focus_path) ImGui::SetKeyboardFocusHere();
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 12.5f));
  // A very narrow pane could make the width negative, which ImGui reads as a distance from the
  // right edge.
  ImGui::SetNextItemWidth(std::max(field_w, 40 * z));
  // Tab leaves the field (keeping the text, navigating nowhere) instead of
  // cycling back into it: the keyboard then belongs to the panes again.
  bool tab_pressed = false;
  bool enter = kit_input_text("##path", tab.path_text,
                              FieldOptions{.flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion,
                                           .callback = [](ImGuiInputTextCallbackData* data) {
                                             *static_cast<bool*>(data->UserData) = true;
                                             return 0;
                                           },
                                           .user_data = &tab_pressed});
  if (tab_pressed) ImGui::ClearActiveID();
  ImGui::PopFont();
  if (ImGui::IsItemClicked()) out.path_side_clicked = true;
  if (enter) out.typed_path = tab.path_text;
  ImGui::PushFont(kit_font(FontFamily::Proportional, 11.5f));
  float count_w = ImGui::CalcTextSize(count_text.c_str()).x;
  float right = a.x + avail - 10 * z;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float mid = a.y + 14 * z;
  dl->AddText(ImVec2(right - count_w, mid - ImGui::GetFontSize() / 2), to_u32(p.muted), count_text.c_str());
  if (tab.archive) {
    const char* ro = tr("read-only", "lecture seule");
    float tw = ImGui::CalcTextSize(ro).x;
    // The badge is 7 of padding, a 10 point icon, a gap of 5, the text, then 7 again; the text
    // therefore starts 22 points in.
    float bx1 = right - count_w - 6 * z, bx0 = bx1 - (7 + 10 + 5 + 7) * z - tw;
    Color32 fill = p.warning;
    fill.a = 40;
    dl->AddRectFilled(ImVec2(bx0, mid - 9 * z), ImVec2(bx1, mid + 9 * z), to_u32(fill), 9 * z);
    draw_icon_at(dl, lucide_icon("lock", 10, p.warning), ImVec2(bx0 + 7 * z, mid - 5 * z), 10 * z);
    dl->AddText(ImVec2(bx0 + 22 * z, mid - ImGui::GetFontSize() / 2), to_u32(p.warning), ro);
  }
  ImGui::PopFont();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + 28 * z));
  // Moving the cursor alone does not extend the window's content; an item, even an empty one,
  // does.
  ImGui::Dummy(ImVec2(0, 0));
}

void pane_filter_box(const Tab& tab, size_t shown, size_t total, const ThemePalette& p) {
  const float z = ui_zoom();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10 * z);
  // A filter "rep" that keeps 3 of 40 entries reads "rep · 3 of 40".
  std::string text = fmt::format("{} \u00B7 {}{}{}", tab.filter, shown, tr(" of ", " sur "), total);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_u32(p.accent_soft));
  ImGui::BeginGroup();
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::PushFont(kit_font(FontFamily::Proportional, 11.5f));
  // The text is measured in the badge's own font, before painting, because the background has to
  // go under it.
  float w = (7 + 10 + 5 + 7) * z + ImGui::CalcTextSize(text.c_str()).x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, ImVec2(a.x + w, a.y + 18 * z), to_u32(p.accent_soft), 9 * z);
  draw_icon_at(dl, lucide_icon("filter", 10, p.accent), ImVec2(a.x + 7 * z, a.y + 4 * z), 10 * z);
  dl->AddText(ImVec2(a.x + 22 * z, a.y + 9 * z - ImGui::GetFontSize() / 2), to_u32(p.accent), text.c_str());
  // Draw list calls take no room in the layout; this reserves the badge's, so the hint lands to
  // its right.
  ImGui::Dummy(ImVec2(w, 18 * z));
  ImGui::SameLine(0, 8 * z);
  // Centred on the badge's height, as the row's items are.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.f, (18 * z - ImGui::GetTextLineHeight()) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_u32(p.muted));
  ImGui::TextUnformatted(tr("(Escape to clear)", "(Echap pour effacer)"));
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::EndGroup();
  ImGui::PopStyleColor();
}

}  // namespace quillmoor
