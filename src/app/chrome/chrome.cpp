// [SECTION] pure pieces
// [SECTION] top toolbar
// [SECTION] session bar
// [SECTION] function-key bar
// [SECTION] sidebar
#include "app/chrome/chrome.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "chrome/command_palette.h"
#include "chrome/commands.h"
#include "chrome/function_key_legend.h"
#include "chrome/key_caption.h"
#include "shell/app_main.h"
#include "text/lang.h"
#include "entries/paths.h"
#include "shell/session_slots.h"
#include "text/text_format.h"
#include "app/kit/text_items.h"

namespace quillmoor {

// [SECTION] pure pieces

ListingSummary listing_summary(const Tab& tab) {
  // A single pass gathers both the totals and the selection. For the parent row, one folder, and
  // files of 10 and 20 bytes with the second file selected, the result is 3 items, 30 bytes in
  // total, 1 selected and 20 bytes selected.
  ListingSummary s;
  for (const FileEntry& e : tab.entries) {
    // The parent row is a way up, not content, so it is dropped before any counter moves.
    if (e.is_parent) continue;
    ++s.items;
    if (!e.is_dir) s.total_size += e.size;
    // Selection is kept as paths, so a selected path that is not in the current entries is not
    // counted.
    if (tab.selection.contains(e.path)) {
      ++s.selected;
      s.selected_size += e.size;
    }
  }
  return s;
}

std::string summary_text(const ListingSummary& s) {
  // One selected item is enough to change the form: 2 of 10 reads "2 / 10 selected - " and the
  // selected size, none reads "10 item(s) - " and the total size.
  if (s.selected > 0)
    return fmt::format("{} / {}{}{}", s.selected, s.items, tr(" selected - ", " selectionnes - "),
                       format_size(s.selected_size));
  return fmt::format("{}{}{}", s.items, tr(" item(s) - ", " element(s) - "), format_size(s.total_size));
}

namespace {
bool component_prefix(const fs::path& root, const fs::path& folder) {
  // Paths are compared component by component, so "/media/usb" does not hold "/media/usb2", which
  // a comparison of characters would accept. Normalising works on the text alone: symbolic links
  // are not resolved and the disk is not read.
  auto r = root.lexically_normal(), f = folder.lexically_normal();
  auto ri = r.begin(), fi = f.begin();
  for (; ri != r.end(); ++ri, ++fi) {
    if (ri->empty()) continue;  // trailing separator of "/media/usb/"
    if (fi == f.end() || *ri != *fi) return false;
  }
  return true;
}
}  // namespace

const DriveInfo* drive_of(const std::vector<DriveInfo>& drives, const fs::path& folder) {
  // The deepest mount point wins. For "/media/usb/photos" both "/" and "/media/usb" match, and the
  // second is longer. On equal length the later drive is taken. The result points into the given
  // vector, so it is valid as long as that vector is unchanged, and is null when no root holds the
  // folder.
  const DriveInfo* best = nullptr;
  for (const DriveInfo& d : drives)
    if (component_prefix(d.root, folder) && (!best || d.root.native().size() >= best->root.native().size()))
      best = &d;
  return best;
}

bool status_visible(std::chrono::steady_clock::time_point set_at, std::chrono::steady_clock::time_point now) {
  // A status lasts just under three seconds: at 2.9 it shows, at exactly 3 it is gone. One stamped
  // later than the frame's clock counts as fresh.
  return now < set_at || now - set_at < std::chrono::seconds(3);
}

std::string place_label(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();  // "/media/usb/"
  // The root "/" has no file name at either try, so its own text is shown; an empty path is shown
  // as "/" too.
  if (name.empty()) return folder.native().empty() ? std::string("/") : kit_shown_text(folder.string());
  return kit_shown_text(name.string());
}

bool place_is_current(const fs::path& place, const fs::path& shown) { return path_equal(place, shown); }

namespace {

void tooltip(std::string_view text) {
  // ImGui answers for the item submitted last, so this has to be called straight after the widget
  // it describes, before another one is added.
  if (ImGui::IsItemHovered()) kit_tooltip(text);
}

void gap(float units) {
  // The explicit spacing replaces the style's default, so distances follow the zoom.
  ImGui::SameLine(0, units * ui_zoom());
}

// The search-or-command box: margins 9 left and right around a row of at
// least 200 x 24 whose items sit at its right end, right to left: the search
// icon, the hint, then "Ctrl K".
struct PaletteBoxText {
  // Fonts, texts and sizes are gathered once and handed to both the width calculation and the
  // drawing, so that the two cannot disagree.
  ImFont* body;
  ImFont* mono;
  const char* hint;
  std::string key;
  ImVec2 hint_size, key_size;
};

PaletteBoxText palette_box_text() {
  PaletteBoxText t;
  t.body = text_style_font(TextStyle::Body);
  // The kit may have no such font loaded; the current ImGui font stands in, because the measuring
  // below dereferences the pointer.
  if (!t.body) t.body = ImGui::GetFont();
  t.mono = kit_font(FontFamily::GeistMonoMedium, 11);
  if (!t.mono) t.mono = ImGui::GetFont();
  t.hint = tr("Search or command", "Rechercher ou commande");
  // Without a key bound to the palette the caption is empty and takes no width of its own.
  t.key = command_key_caption(Command::CommandPalette, interface_lang(), KeyJoin::Space).value_or("");
  t.hint_size = t.body->CalcTextSizeA(t.body->FontSize, FLT_MAX, 0, t.hint);
  t.key_size = t.mono->CalcTextSizeA(t.mono->FontSize, FLT_MAX, 0, t.key.c_str());
  return t;
}

float palette_box_width(const PaletteBoxText& t) {
  const float z = ui_zoom();
  // At zoom 1 with a hint of 110 and a key of 35, the content is 13 + 6 + 110 + 6 + 35 = 170, so
  // the minimum of 200 applies and the box is 218 wide with its margins. A hint of 150 gives 210,
  // and a box of 228.
  return std::max(200 * z, 13 * z + 6 * z + t.hint_size.x + 6 * z + t.key_size.x) + 2 * 9 * z;
}

// The narrowest box: the icon and the key, without the hint.
float palette_box_min_width(const PaletteBoxText& t) {
  const float z = ui_zoom();
  // With the same key of 35 this is 13 + 6 + 35 + 18 = 72.
  return 13 * z + 6 * z + t.key_size.x + 2 * 9 * z;
}

bool palette_box(const ThemePalette& p, const PaletteBoxText& t, float width) {
  const float z = ui_zoom();
  const ImVec2 size(width, 24 * z);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The invisible button takes the click and reserves the space; everything after it is painted
  // over that area through the draw list, which does not move the layout cursor.
  const bool clicked = ImGui::InvisibleButton("##palette_box", size);
  const ImVec2 max(min.x + size.x, min.y + size.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRect(min, max, to_u32(p.border), 4 * z, 0, 1.0f);
  const float mid = (min.y + max.y) * 0.5f;
  // x is the left edge of the piece being placed and moves leftwards. In a box from 0 to 218 with
  // a hint of 110 and a key of 35, the icon sits at 196, the hint at 80 and the key at 39.
  float x = max.x - 9 * z - 13 * z;
  draw_icon_at(list, lucide_icon(command_icon(Command::CommandPalette), 13, p.muted),
               ImVec2(x, std::round(mid - 6.5f * z)), 13 * z);
  // A narrow window keeps the key and drops the hint.
  if (width + 0.5f >= palette_box_width(t)) {
    // The half pixel allowed in the test above keeps the hint when rounding leaves the width a
    // fraction below the full one.
    x -= 6 * z + t.hint_size.x;
    list->AddText(t.body, t.body->FontSize, ImVec2(x, std::round(mid - t.hint_size.y * 0.5f)), to_u32(p.muted),
                  t.hint);
  }
  x -= 6 * z + t.key_size.x;
  list->AddText(t.mono, t.mono->FontSize, ImVec2(x, std::round(mid - t.key_size.y * 0.5f)), to_u32(p.muted),
                t.key.c_str());
  return clicked;
}

// One button of the toolbar's right group; `on` for the switches.
struct TopButton {
  std::string_view icon;
  std::string id;
  std::string tip;
  // Empty for a plain action, which has no state to show; true or false for a switch.
  std::optional<bool> on;
  // The toolbar button and its row in the "..." menu call the same function, so a folded button
  // asks for exactly the same action.
  std::function<void(ToolbarActions&)> apply;
};

}  // namespace

// [SECTION] top toolbar

namespace {

// The right group, right to left from the panel's right margin: help, theme,
// language, sidebar, the three views, hidden files, verify, the box.
void top_toolbar_right(const ChromeView& app, const ThemePalette& p, ToolbarActions& a, float left_end,
                       ShownControls* shown) {
  const float z = ui_zoom();

  const Lang lang = interface_lang();
  const bool hidden = app.config.show_hidden;
  const ViewMode mode = app.config.view_mode;
  // The list runs from left to right and folding takes from its end, so help is the first to go
  // into the menu and verify the last. The ids are also the keys of the stored widths, so they
  // must differ from each other. The language button's id includes its visible text, which gives
  // each language a width of its own.
  const std::vector<TopButton> buttons = {
      {"shield-check", "##verify",
       tr("Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more time)",
          "Verifier apres copie : relit la destination et compare son empreinte SHA-256 a la source (~40% de temps "
          "en plus)"),
       app.config.verify_after_copy, [](ToolbarActions& t) { t.toggle_verify = true; }},
      {hidden ? "eye" : command_icon(Command::ToggleHidden), "##hidden",
       with_key_hint(hidden ? tr("Hidden files shown - click to hide them",
                                 "Fichiers caches affiches - cliquer pour les masquer")
                            : tr("Hidden files hidden - click to show them",
                                 "Fichiers caches masques - cliquer pour les afficher"),
                     Command::ToggleHidden, lang),
       hidden, [](ToolbarActions& t) { t.toggle_hidden = true; }},
      {"list", "##list", tr("List view", "Vue liste"), mode == ViewMode::List,
       [](ToolbarActions& t) { t.view_mode = ViewMode::List; }},
      {"layout-grid", "##icons", tr("Icons view", "Vue icones"), mode == ViewMode::Icons,
       [](ToolbarActions& t) { t.view_mode = ViewMode::Icons; }},
      {"grid-2x2", "##large", tr("Large icons view (image preview)", "Vue grandes icones (apercu des images)"),
       mode == ViewMode::LargeIcons, [](ToolbarActions& t) { t.view_mode = ViewMode::LargeIcons; }},
      {command_icon(Command::ToggleSidebar), "##sidebar",
       with_key_hint(tr("Show/hide the sidebar", "Afficher/masquer la barre laterale"), Command::ToggleSidebar, lang),
       app.sidebar_visible, [](ToolbarActions& t) { t.toggle_sidebar = true; }},
      {"languages", english() ? "EN##lang" : "FR##lang",
       tr("Switch language (French/English)", "Changer de langue (Francais/English)"), std::nullopt,
       [](ToolbarActions& t) { t.toggle_language = true; }},
      {app.config.theme == Theme::Dark ? "moon" : "sun", "##theme", tr("Switch theme", "Changer de theme"),
       std::nullopt, [](ToolbarActions& t) { t.toggle_theme = true; }},
      {command_icon(Command::ShortcutsHelp), "##help", with_key_hint(tr("Help", "Aide"), Command::ShortcutsHelp, lang),
       std::nullopt, [](ToolbarActions& t) { t.show_help = true; }},
  };

  // The right group ends at the panel's right margin. When it does not fit,
  // the box drops its hint and shrinks, then the last buttons fold into a
  // "..." menu. Button widths are the ones drawn last frame.
  ImGuiStorage* widths = ImGui::GetStateStorage();
  // Widths are stored divided by the zoom: a button drawn 30 wide at zoom 1.5 is kept as 20 and
  // laid out as 40 at zoom 2. Before a button's first drawing an estimate based on the icon button
  // is used.
  auto width_of = [&](const TopButton& b) {
    // Kept at 100 %, so a zoom step does not lay out with the old sizes.
    return z * widths->GetFloat(ImGui::GetID(b.id.c_str()), (icon_button_width() + 8 * z) / z);
  };
  const PaletteBoxText box_text = palette_box_text();
  const float spacing = 2 * z;
  // This is what lies between the left group and the right margin; the box and all the buttons
  // have to share it.
  const float room = ImGui::GetContentRegionMax().x - left_end;
  const float full_box = palette_box_width(box_text), min_box = palette_box_min_width(box_text);
  size_t kept = buttons.size();
  float kept_w = 0;
  for (const TopButton& b : buttons) kept_w += spacing + width_of(b);
  const float more_w = spacing + icon_button_width();
  // Buttons fold one at a time until the smallest box fits beside the rest, and the "..." button
  // is charged as soon as one is folded. Say room is 200, the smallest box 72, and each of the
  // nine buttons and "..." takes 28. Folding one button gains nothing, as 72 + 224 + 28 is still
  // 324; the loop stops at three buttons, with 72 + 84 + 28 = 184.
  while (kept > 0 && min_box + kept_w + (kept < buttons.size() ? more_w : 0) > room) {
    --kept;
    kept_w -= spacing + width_of(buttons[kept]);
  }
  const float tail = kept_w + (kept < buttons.size() ? more_w : 0);
  // The box takes what the buttons leave, within its two limits. In the example above the tail is
  // 112, so the box gets 88 and goes without its hint. The limits cannot cross, since the full
  // width contains everything the smallest one does.
  const float box_w = std::clamp(room - tail, min_box, full_box);
  // Spare room goes to the left of the box, which keeps the group against the right margin. When
  // even the smallest box does not fit, left_end wins and the group runs past the margin instead
  // of covering the compare button.
  ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - box_w - tail, left_end));
  if (palette_box(p, box_text, box_w)) a.open_palette = true;
  note_shown_control(shown, 0, "##palette_box");
  tooltip(with_key_hint(tr("Command palette", "Palette de commandes"), Command::CommandPalette, lang));
  for (size_t i = 0; i < kept; ++i) {
    const TopButton& b = buttons[i];
    gap(2);
    const bool on = b.on.value_or(false);
    if (toolbar_icon_text_button(on ? p.accent_soft : p.transparent, on ? p.accent : p.text, b.icon, b.id).clicked)
      b.apply(a);
    // The real size feeds the next frame's layout. Folded buttons are not drawn, so they keep the
    // width last measured, which is what decides when they may come back.
    widths->SetFloat(ImGui::GetID(b.id.c_str()), ImGui::GetItemRectSize().x / z);
    note_shown_control(shown, 0, b.id);
    tooltip(b.tip);
  }
  if (kept < buttons.size()) {
    gap(2);
    if (icon_button(p, "ellipsis").clicked) ImGui::OpenPopup("##top_more");
    note_shown_control(shown, 0, "##more");
    tooltip(tr("More", "Plus"));
    // The popup name must match the one given to OpenPopup, and end_menu is called just when
    // begin_menu returned true.
    if (begin_menu("##top_more")) {
      for (size_t i = kept; i < buttons.size(); ++i) {
        const TopButton& b = buttons[i];
        // The button's id separates the rows, whatever their labels say.
        ImGui::PushID(b.id.c_str());
        // Switches show their state: a filled dot when on.
        const std::string label = b.on ? std::string(*b.on ? "\u25CF " : "\u25CB ") + b.tip : b.tip;
        if (menu_item_row(p, b.icon, label).clicked) {
          b.apply(a);
          ImGui::CloseCurrentPopup();
        }
        note_shown_control(shown, 0, "more" + b.id);
        ImGui::PopID();
      }
      end_menu();
    }
  }
}

}  // namespace

// Draws the row and returns what the user asked for. The view is const, so nothing changes here:
// each click sets a field of the result for the caller to carry out. The left part is drawn first
// because its end decides how much room the right group has.
ToolbarActions top_toolbar(const ChromeView& app, const ThemePalette& p, ShownControls* shown) {
  ToolbarActions a;
  const float z = ui_zoom();
  const float row_h = 38 * z;
  // The program's icon, 18 square, centred on the row.
  ImGui::SetCursorPosY((row_h - 18 * z) / 2);
  // Without a picture an empty item of the same size holds the place, so the separator and the
  // compare button do not shift.
  if (app.program_picture) draw_picture_icon(*app.program_picture, 18);
  else ImGui::Dummy(ImVec2(18 * z, 18 * z));
  gap(2);
  // Controls 24 high in a row of 38 start 7 down. The height is set again because the icon before
  // them was centred for its own size.
  ImGui::SetCursorPosY((row_h - 24 * z) / 2);
  toolbar_separator(p);
  gap(2);
  if (toolbar_icon_text_button(p.transparent, p.text, "git-compare-arrows", "##compare").clicked)
    a.open_compare = true;
  note_shown_control(shown, 0, "##compare");
  tooltip(with_key_hint(tr("Compare/sync the panes", "Comparer/synchroniser les panneaux"), Command::CompareWindow,
                        interface_lang()));
  // Item rectangles are in screen coordinates and SameLine counts from the window's left edge,
  // hence the subtraction. It has to be read while the compare button is still the last item.
  const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 8 * z;
  top_toolbar_right(app, p, a, left_end, shown);
  return a;
}

// [SECTION] session bar

namespace {

ImFont* font_or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

// One tab: 11 points, the icon, the name, the slot number, 11 points, 7
// apart; its whole area is the click target, a 2-point underline when active.
bool session_tab(const TabSession& s, size_t i, bool active, const ThemePalette& p) {
  // The parts are measured first, then one invisible button is laid under them and they are
  // painted on top, so a click on the icon, the name or the number counts alike.
  const float z = ui_zoom();
  const Color32 label = active ? p.text : p.muted;
  ImFont* name_font = font_or_current(kit_font(active ? FontFamily::GeistSansMedium : FontFamily::Proportional, 13));
  ImFont* number_font = font_or_current(kit_font(FontFamily::GeistMonoMedium, 10.5f));
  const std::string number = std::to_string(i + 1);
  const ImVec2 name_size = kit_text_size(name_font, s.name);
  const ImVec2 number_size = kit_text_size(number_font, number);
  const float pad = 11 * z, gap = 7 * z, icon = 13 * z;
  // With a name 40 wide and a number 6 wide at zoom 1, the width is 22 + 28 + 13 + 40 + 6 = 109.
  // The icon then starts at 18, the name at 38 and the number at 85, and 18 remain after it.
  const ImVec2 size(2 * pad + 4 * gap + icon + name_size.x + number_size.x, std::max(28 * z, name_size.y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The id is the same for every tab, so the caller must push an id for the slot first.
  const bool clicked = ImGui::InvisibleButton("session_tab", size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float mid = at.y + size.y * 0.5f;
  float x = at.x + pad + gap;
  draw_icon_at(dl, lucide_icon("layout-grid", 13, label), ImVec2(IM_ROUND(x), IM_ROUND(mid - icon * 0.5f)), icon);
  x += icon + gap;
  kit_add_text(dl, name_font, ImVec2(x, IM_ROUND(mid - name_size.y * 0.5f)), to_u32(label), s.name);
  x += name_size.x + gap;
  kit_add_text(dl, number_font, ImVec2(x, IM_ROUND(mid - number_size.y * 0.5f)), to_u32(p.muted), number);
  if (active) {
    // The tab may reach into the bar's bottom margin: the underline is drawn to the tab's edge.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Passing false replaces the current clip rectangle instead of intersecting with it; an
    // intersection would keep the old limit. The pop below restores it.
    dl->PushClipRect(window->Rect().Min, window->Rect().Max, false);
    dl->AddRectFilled(ImVec2(at.x, at.y + size.y - 2 * z), ImVec2(at.x + size.x, at.y + size.y), to_u32(p.accent));
    dl->PopClipRect();
  }
  return clicked;
}

// The same look is used to measure the button and to draw it, so the place computed from its size
// fits what appears.
ButtonLook save_layout_look(const ThemePalette& p) {
  ButtonLook look;
  look.icon = "save";
  look.icon_size = 12;
  look.icon_tint = p.text;
  look.text = tr("Save layout", "Enregistrer la disposition");
  look.font = kit_font(FontFamily::Proportional, 12);
  look.text_colour = p.text;
  look.fill = p.transparent;
  look.outline = p.border;
  look.outline_active = p.accent;
  return look;
}

// Against the bar's right edge, 8 points in; faded without an active session.
bool session_bar_save_button(const ThemePalette& p, bool enabled, float not_before, ShownControls* shown) {
  const ButtonLook save = save_layout_look(p);
  const float right = ImGui::GetWindowContentRegionMax().x - 8 * ui_zoom();
  // With the content ending at 800 and a button 110 wide, it starts at 682. If the tabs already
  // reach 700 it starts there, so it does not cover them.
  ImGui::SameLine(std::max(right - kit_button_size(save).x, not_before), 0);
  // While disabled the button still shows but reports no click.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = kit_button(save, "##save_layout").clicked;
  ImGui::EndDisabled();
  note_shown_control(shown, 0, "save_layout");
  // ImGui does not report a disabled item as hovered by default; the flag lets the explanation
  // appear when the button is faded too.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    kit_tooltip(tr("Replaces the active session with the current layout of both panes",
                   "Remplace la session active par la disposition courante des deux panneaux"));
  return clicked;
}

}  // namespace

SessionBarActions session_tabs_bar(const ChromeView& app, const ThemePalette& p, ShownControls* shown) {
  SessionBarActions a;
  const AppConfig& c = app.config;
  // Both limits are needed: the number of slots caps what is shown, and the vector in the settings
  // may be shorter than that.
  for (size_t i = 0; i < kSessionSlots && i < c.sessions.size(); ++i) {
    // Empty slots leave no gap in the bar, yet the index stays that of the slot. With slots 0 and
    // 2 filled the tabs read 1 and 3, and the second one returns 2 as its action.
    if (!c.sessions[i]) continue;
    const TabSession& s = *c.sessions[i];
    // Tabs and their context menus use fixed names, so the slot number keeps them apart. Every
    // path through the rest of the body reaches the matching PopID.
    ImGui::PushID(static_cast<int>(i));
    if (session_tab(s, i, c.active_session == i, p)) a.restore = i;
    note_shown_control(shown, i, "session_tab");
    tooltip(fmt::format("{}{}{}", session_slot_key_caption(i, interface_lang()).value_or(""),
                        tr(" - saved on ", " - enregistree le "), s.saved_at));
    if (begin_context_menu("##session_menu")) {
      if (menu_item_row(p, "pencil", tr("Rename", "Renommer")).clicked) {
        a.rename = i;
        ImGui::CloseCurrentPopup();
      }
      if (menu_item_row(p, "trash-2", tr("Delete", "Supprimer")).clicked) {
        a.remove = i;
        ImGui::CloseCurrentPopup();
      }
      end_menu();
    }
    ImGui::PopID();
    // Zero spacing makes neighbouring tabs touch, and puts the plus button right after the last
    // one.
    ImGui::SameLine(0, 0);
  }
  ButtonLook plus;
  plus.icon = "plus";
  plus.icon_size = 13;
  plus.icon_tint = p.muted;
  plus.frame = false;
  plus.fill = p.surface;
  if (kit_button(plus, "##new_session").clicked) a.new_session = true;
  // The right end of the plus button, counted from the window's edge, is the leftmost place the
  // save button may take.
  const float after_plus = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
  note_shown_control(shown, 0, "new_session");
  tooltip(tr("New session (saves the current layout)", "Nouvelle session (enregistre la disposition actuelle)"));
  if (session_bar_save_button(p, app.session_slot_active, after_plus, shown)) a.save_layout = true;
  return a;
}

// [SECTION] function-key bar

ZoomAction function_key_bar(const ChromeView& app, const ThemePalette& p) {
  // Works in two passes: positions of the status items are computed first, from right to left,
  // then the legend is drawn in what is left, and last the zoom control and the items at their
  // stored positions. The zoom control fills this value, which stays None without a click.
  ZoomAction zoom = ZoomAction::None;
  const float z = ui_zoom();
  const std::vector<LegendEntry> legend = function_key_legend(interface_lang());
  // The status area is placed first, right to left; the legend then keeps
  // only the entries that fit before it (a narrow or zoomed window).
  const Tab& tab = app.active_tab;
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
  struct StatusItem {
    std::string text;
    Color32 colour;
    ImFont* font;  // nullptr: the default text style
  };
  // The order is that of placement from the right: version, free space, summary, status. The
  // status text must stay last, because the code below recognises it by its position.
  std::vector<StatusItem> items;
  // The first word is dropped, so "Name 1.2" becomes "1.2". Without a space, find returns npos and
  // npos + 1 is 0, which keeps the whole text.
  items.push_back({std::string(version_text().substr(version_text().find(' ') + 1)), p.muted, mono});
  // A folder that no listed drive holds has no free space to show, and the item is left out.
  if (const DriveInfo* d = drive_of(app.drives, tab.path))
    items.push_back({fmt::format("{}{}{}", format_size(d->free_bytes), tr(" free of ", " libres sur "),
                                 format_size(d->total_bytes)),
                     p.muted, mono});
  items.push_back({summary_text(listing_summary(tab)), p.text, nullptr});
  const bool status_shown = app.status && status_visible(app.status->second, app.now);
  if (status_shown) items.push_back({app.status->first, p.muted, nullptr});
  // Right to left from the zoom control, 8 apart, a separator before each item.
  const float width = ImGui::GetWindowWidth();
  const float zoom_x = width - 6 * z - ui_zoom_buttons_width(app.config.scale, app.config.lang);
  const float separator_w = 9 * z, spacing = 8 * z;
  // These two and the next vector grow together: the same index gives an item's x, its separator's
  // x and its place in the list.
  std::vector<float> item_x, separator_x;
  std::vector<size_t> placed;  // indices into `items`, right to left
  FittedText status_fitted;
  // x is the left edge of what has been placed so far. From 900, a text 60 wide at zoom 1 puts its
  // separator at 900 - 8 - 9 = 883 and its text at 883 - 8 - 60 = 815, where the next item starts
  // counting.
  float x = zoom_x;
  for (size_t n = 0; n < items.size(); ++n) {
    StatusItem& item = items[n];
    const bool is_status = status_shown && n + 1 == items.size();
    ImFont* font = item.font ? item.font : ImGui::GetFont();
    float text_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, item.text.c_str()).x;
    const float sep = x - spacing - separator_w;
    float at = sep - spacing - text_w;
    if (is_status) {
      // The status text shows while it lasts, however long: the legend
      // yields to it, and only what would pass the bar's left margin is cut.
      const float left = 7 * z;
      // With less than 24 points left even a shortened status would be unreadable, so it is not
      // placed.
      if (sep - spacing - left < 24 * z) break;
      if (at < left) {
        status_fitted = fit_text(item.text, sep - spacing - left, font, font->FontSize);
        // The shortened text replaces the item's own, so it must be measured again to end against
        // its separator.
        item.text = status_fitted.text;
        text_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, item.text.c_str()).x;
        at = sep - spacing - text_w;
      }
    } else if (at < width / 3) {  // the first legend entries stay
      // An ordinary item that would start in the left third ends the placement: in a bar of 900,
      // one starting at 290 is dropped along with the ordinary items after it.
      if (!status_shown) break;
      // The loop's own increment then lands on the status: with four items n becomes 2 here and 3
      // on the next turn.
      n = items.size() - 2;  // only the status text may still come
      continue;
    }
    separator_x.push_back(sep);
    item_x.push_back(at);
    placed.push_back(n);
    x = at;
  }
  // The legend stops 12 points before the leftmost item placed, or before the zoom control when
  // there is none.
  const float legend_limit = (item_x.empty() ? zoom_x : item_x.back()) - 12 * z;

  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3 * z);
  // The font is pushed before the loop because CalcTextSize measures with the current font, and
  // the widths must be those of the drawn text.
  if (mono) ImGui::PushFont(mono);
  float legend_x = ImGui::GetCursorPosX() + 7 * z;
  for (size_t i = 0; i < legend.size(); ++i) {
    const char* key = legend[i].key.c_str();
    const char* name = legend[i].name.c_str();
    const float entry_w = ImGui::CalcTextSize(key).x + 5 * z + ImGui::CalcTextSize(name).x;
    // The first entry that does not fit ends the legend, so what remains is an unbroken run from
    // its start, with no later, shorter key slipped in.
    if (legend_x + entry_w > legend_limit) break;
    // The first entry begins the line, so its x is set directly; the others have to be pulled back
    // onto it.
    if (i) ImGui::SameLine(legend_x);
    else ImGui::SetCursorPosX(legend_x);
    ImGui::TextColored(to_vec4(p.accent), "%s", key);
    gap(5);
    ImGui::TextColored(to_vec4(p.muted), "%s", name);
    legend_x += entry_w + (11 + 7) * z;
  }
  if (mono) ImGui::PopFont();
  ImGui::SameLine(zoom_x);
  ImGui::SetCursorPosY(2 * z);
  ui_zoom_buttons(app.config.scale, p, zoom, app.config.lang);
  for (size_t i = 0; i < item_x.size(); ++i) {
    const StatusItem& item = items[placed[i]];
    ImGui::SameLine(separator_x[i]);
    // The height is set for each piece, since the separator and the text sit at different depths
    // in the same row.
    ImGui::SetCursorPosY(2 * z);
    toolbar_separator(p);
    ImGui::SameLine(item_x[i]);
    ImGui::SetCursorPosY(4 * z);
    if (item.font) ImGui::PushFont(item.font);
    ImGui::TextColored(to_vec4(item.colour), "%s", item.text.c_str());
    if (item.font) ImGui::PopFont();
    // The tooltip takes the full message from the view, because the item's own text may have been
    // shortened above.
    if (status_shown && placed[i] + 1 == items.size())
      tooltip_when_cut(status_fitted, app.status->first, ImGui::IsItemHovered());
  }
  return zoom;
}

// [SECTION] sidebar

namespace {
// A row across the whole width: 8 points in, the icon at 14, 9 points, the
// label on one line; filled `accent_soft` and tinted `accent` when highlighted.
bool sidebar_item(const ThemePalette& p, std::string_view icon, const std::string& label, bool highlight,
                  std::string_view id) {
  // One invisible button as wide as the sidebar makes the empty part of the row clickable too. In
  // a sidebar of 200 at zoom 1 the label gets 200 - 16 - 14 - 9 = 161 points and is cut beyond
  // that.
  const float z = ui_zoom();
  const Color32 tint = highlight ? p.accent : p.text;
  const float margin = 8 * z, icon_px = 14 * z, gap = 9 * z;
  const float w = ImGui::GetContentRegionAvail().x;
  // What the sidebar cannot show ends in "…", the whole label in the tooltip.
  const FittedText fitted = fit_text(label, w - 2 * margin - icon_px - gap);
  const ImVec2 text = kit_text_size(fitted.text);
  const ImVec2 size(w, std::max(26 * z, text.y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The id comes from the caller and not from the label, so two folders of the same name remain
  // separate rows.
  const std::string button_id = fmt::format("##{}", id);
  const bool clicked = ImGui::InvisibleButton(button_id.c_str(), size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The fill is drawn before the icon and the text, as a draw list paints in the order of its
  // calls.
  if (highlight) dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), to_u32(p.accent_soft), 4 * z);
  const float mid = at.y + size.y * 0.5f;
  float x = at.x + margin;
  draw_icon_at(dl, lucide_icon(icon, 14, tint), ImVec2(IM_ROUND(x), IM_ROUND(mid - icon_px * 0.5f)), icon_px);
  x += icon_px + gap;
  kit_add_text(dl, ImVec2(x, IM_ROUND(mid - text.y * 0.5f)), to_u32(tint), fitted.text);
  tooltip_when_cut(fitted, label, ImGui::IsItemHovered());
  return clicked;
}

void section_header(const ThemePalette& p, const char* text) {
  ImGui::Dummy(ImVec2(0, 6 * ui_zoom()));
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 10.5f);
  if (mono) ImGui::PushFont(mono);
  // The text goes through "%s", so a percent sign in it is printed and not read as a format.
  ImGui::TextColored(to_vec4(p.muted), "%s", text);
  if (mono) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4 * ui_zoom()));
}

// The used part of a drive: the width less 4, 3 high, `danger` past 85 %.
void usage_bar(const ThemePalette& p, const DriveInfo& d) {
  const float z = ui_zoom();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The width is kept at 1 or more, so a very narrow sidebar does not produce a negative size.
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x - 4 * z, 1.0f), 3 * z);
  // Painting does not advance the layout, so this empty item reserves the bar's height for
  // whatever follows.
  ImGui::Dummy(size);
  const double used = drive_used_fraction(d);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), to_u32(p.transparent), 2 * z);
  // A drive with 25 free of 100 is 0.75 used: in a bar of 180 the fill is 135 long, in the accent
  // colour. With 10 free it is 0.9 and turns to the danger colour. The clamp keeps the fill inside
  // the bar when a drive reports more free than total.
  const float filled = float(std::clamp(used, 0.0, 1.0)) * size.x;
  if (filled > 0)
    dl->AddRectFilled(at, ImVec2(at.x + filled, at.y + size.y), to_u32(used > 0.85 ? p.danger : p.accent), 2 * z);
}

const char* protocol_name_text(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return "FTP";
    case RemoteProtocol::Sftp: return "SFTP";
    case RemoteProtocol::WebDav: return "WebDAV";
  }
  // Reached when the value is none of the listed protocols, for instance after a cast from a
  // number.
  return "";
}
}  // namespace

double drive_used_fraction(const DriveInfo& d) {
  // A drive reporting a total of zero counts as unused, which avoids a division by zero. The
  // result is not clamped here; usage_bar does that.
  return d.total_bytes == 0 ? 0.0 : 1.0 - double(d.free_bytes) / double(d.total_bytes);
}

std::string drive_row_label(const DriveInfo& d) { return kit_shown_text(palette_drive_label(d)); }

std::string remote_favorite_tooltip(const RemoteFavorite& f) {
  return fmt::format("{} - {}@{}:{}", protocol_name_text(f.protocol), f.username, f.host, f.port);
}

SidebarAction sidebar_panel(const ChromeView& app, const ThemePalette& p) {
  // The panel returns a single action, so a later assignment in the same frame replaces an earlier
  // one. The view is const and the caller carries the action out.
  SidebarAction a;
  const float z = ui_zoom();
  const fs::path& current = app.active_tab.path;
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::Dummy(ImVec2(0, 6 * z));  // the header's own 6 follow
  section_header(p, tr("Favorites", "Favoris"));
  const auto& favs = app.config.favorites;
  // The "(none)" line needs both lists to be empty, because local and remote favorites share this
  // section.
  if (favs.empty() && app.config.remote_favorites.empty()) {
    ImGui::Dummy(ImVec2(0, 10 * z));
    ImGui::TextDisabled("%s", tr("(none)", "(aucun)"));
  }
  ImGui::Dummy(ImVec2(0, 6 * z));
  // The removal is noted here and applied after both loops, so it takes precedence over anything
  // the favorites rows asked for in the same frame.
  std::optional<size_t> remove;
  for (size_t i = 0; i < favs.size(); ++i) {
    // The house icon depends on position alone: whichever favorite comes first gets it. The row's
    // id uses the index, which keeps rows apart even when two favorites have the same label.
    if (sidebar_item(p, i == 0 ? "house" : "folder", place_label(favs[i]), place_is_current(favs[i], current),
                     fmt::format("fav{}", i)))
      a = sidebar::Navigate{favs[i]};
    tooltip(favs[i].string());
    std::string menu = fmt::format("##fav_menu{}", i);
    if (begin_context_menu(menu.c_str())) {
      if (menu_item_row(p, "trash-2", tr("Remove from favorites", "Retirer des favoris")).clicked) {
        remove = i;
        ImGui::CloseCurrentPopup();
      }
      end_menu();
    }
  }
  const auto& remotes = app.config.remote_favorites;
  for (size_t i = 0; i < remotes.size(); ++i) {
    // Remote favorites are not compared with the current folder, so they are not highlighted.
    if (sidebar_item(p, "globe", remotes[i].label, false, fmt::format("rfav{}", i)))
      a = sidebar::ConnectRemoteFavorite{i};
    // The row shows just the label; the tooltip adds protocol, user, host and port, which tells
    // two similar favorites apart.
    tooltip(remote_favorite_tooltip(remotes[i]));
    if (begin_context_menu(fmt::format("##rfav_menu{}", i).c_str())) {
      if (menu_item_row(p, "trash-2", tr("Remove from favorites", "Retirer des favoris")).clicked) {
        // The index refers to the list as drawn in this frame, so the action has to be applied
        // before that list changes.
        a = sidebar::RemoveRemoteFavorite{i};
        ImGui::CloseCurrentPopup();
      }
      end_menu();
    }
  }
  if (remove) a = sidebar::RemoveFavorite{*remove};
  ImGui::Dummy(ImVec2(0, 10 * z));
  ImGui::Dummy(ImVec2(0, 6 * z));
  section_header(p, tr("This computer", "Cet ordinateur"));
  ImGui::Dummy(ImVec2(0, 6 * z));
  // On Linux every folder lies under "/": the drive holding the folder is the
  // one with the longest mount point that contains it.
  const DriveInfo* holding = drive_of(app.drives, current);
  ImFont* small = kit_font(FontFamily::Proportional, 11.5f);
  for (size_t i = 0; i < app.drives.size(); ++i) {
    // This must be a reference: the highlight compares its address with the pointer drive_of
    // returned into the same vector, and a copy would not match. At most one drive is highlighted
    // that way.
    const DriveInfo& d = app.drives[i];
    if (sidebar_item(p, d.network ? "globe" : "hard-drive", drive_row_label(d), holding == &d,
                     fmt::format("drive{}", i)))
      a = sidebar::Navigate{d.root};
    if (begin_context_menu(fmt::format("##drive_menu{}", i).c_str())) {
      if (menu_item_row(p, "hard-drive", tr("Analyze space usage...", "Analyser l'espace utilise...")).clicked) {
        // Choosing this does not open the drive; it asks for the analysis of its root.
        a = sidebar::AnalyzeDiskUsage{d.root};
        ImGui::CloseCurrentPopup();
      }
      end_menu();
    }
    ImGui::Dummy(ImVec2(0, 2 * z));
    usage_bar(p, d);
    ImGui::Dummy(ImVec2(0, 3 * z));
    // The small font may be missing; the push and the pop test the same pointer, so they stay
    // paired.
    if (small) ImGui::PushFont(small);
    ImGui::TextColored(to_vec4(p.muted), "%s%s%s", format_size(d.free_bytes).c_str(), tr(" free of ", " libres sur "),
                       format_size(d.total_bytes).c_str());
    if (small) ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 8 * z));
  }
  ImGui::Dummy(ImVec2(0, 10 * z));
  return a;
}

}  // namespace quillmoor
