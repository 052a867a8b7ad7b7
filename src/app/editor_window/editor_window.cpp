/*
 * Draws the text editor window with Dear ImGui and turns keys and clicks into edits or requests.
 * editor_shortcuts works through a frame's key presses, and show_editor_window lays out toolbar,
 * bars, text area and status bar from top to bottom. Both work on the same EditorWindowState:
 * `doc` holds the text, the matches and which bars are open, while `area` holds the selection, the
 * history and one-shot wishes such as scrolling or taking the keyboard. Saving, reloading and
 * closing are only flagged in EditorRequests. The matches are offsets into the text, so code that
 * edits the text has to refresh them before they are used again.
 */
#include "app/editor_window/editor_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/kit/window_fit.h"
#include "app/kit/modal_input.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/text_field.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

// The width goes to the next item only, so it is set right before the field. The result says
// whether the text changed, which find_bar uses to decide on a new search.
bool text_field(const char* id, std::string& s, float width, ImGuiInputTextFlags flags = 0) {
  ImGui::SetNextItemWidth(width);
  return kit_input_text(id, s, flags);
}

void text_in(FontFamily family, float size, Color32 colour, std::string_view text) {
  ImGui::PushFont(kit_font(family, size));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  kit_text(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void icon(std::string_view name, float size, Color32 tint) { draw_icon(lucide_icon(name, size, tint)); }

// `text` broken between words into lines no wider than `width` (a word
// longer than that keeps a line of its own).
void wrapped_text(FontFamily family, float size, Color32 colour, std::string_view text, float width) {
  ImGui::PushFont(kit_font(family, size));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  // Each word is tried on the current line, and the joined line is measured as a whole. For "a b"
  // the passes start at 0 and 2; the last word ends at text.size(), so `at` becomes 4 and the loop
  // stops. An empty text makes one pass and draws nothing.
  std::string line;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && kit_text_size(longer).x > width) {
      kit_text(line);
      line = std::string(word);
    } else {
      line = std::move(longer);
    }
    at = end + 1;
  }
  // The loop only draws a line when the next word overflows it, so the last line is still waiting
  // here.
  if (!line.empty()) kit_text(line);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Selects the match stepped to. The text area takes the keyboard unless the
// step came from the find field, which keeps it.
void select_current(EditorWindowState& w, bool forward, bool take_focus = true) {
  // When there is no match to step to, the selection, the scroll position and the keyboard stay as
  // they were.
  EditorState& d = w.doc;
  if (!d.next_match(forward)) return;
  const TextMatch& m = d.matches[d.current_match];
  w.area.edit.select(d.text, {m.first, m.second});
  w.area.scroll_to_cursor = true;
  if (take_focus) w.area.take_focus = true;
}

// Toolbar controls are noted apart from the body's buttons.
constexpr uint64_t kToolbarControls = 1;
// These groups keep the two "x" buttons apart from each other and from the body's buttons, which
// are noted under 0.
constexpr uint64_t kFindBarControls = 2;

// The right-hand buttons are measured before anything on the left is cut to size, then drawn last.
// A button added on the right must also be added to `right`, or the name will run under it.
void toolbar(EditorWindowState& w, EditorRequests& r, const ThemePalette& p) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, 4 * z));
  icon("file-pen-line", 15, p.accent);
  if (d.modified) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(7 * z, 18 * z));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 3.5f * z, at.y + 9 * z), 3 * z, to_u32(p.accent));
  }
  ImGui::SameLine();
  const bool text = d.content == EditorContentKind::Text;
  // Measured, so the close button keeps to the right end with or without
  // Save, in either language.
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  float right = icon_button_width(14, 20);
  if (text) right += icon_button_width() + gap;
  if (text && !d.read_only) right += accent_button_width("save", tr("Save", "Enregistrer")) + gap;
  // The name, then its folder, in what the buttons leave: cut with "…"
  // (whole in a tooltip) rather than drawn under them.
  const float room = ImGui::GetWindowContentRegionMax().x - right - ImGui::GetCursorPosX() - gap;
  ImGui::PushFont(kit_font(FontFamily::GeistSansSemiBold, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.text));
  // The name takes its natural width up to the room left. The floor of 1 keeps the width positive
  // when the buttons leave no room at all.
  const float name_w = std::min(kit_text_size(d.file_name).x, std::max(room, 1.0f));
  fitted_text(d.file_name, std::max(name_w, 1.0f));
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // The folder gets what the name leaves and is dropped when that is 24 or less. At zoom 1 with a
  // room of 300 and a gap of 9, a name of 200 leaves 91 and the folder shows; a name of 270 leaves
  // 21 and it does not.
  const float folder_room = room - name_w - gap;
  if (folder_room > 24 * z) {
    ImGui::SameLine();
    ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
    fitted_text(d.folder_label, std::min(kit_text_size(d.folder_label).x, folder_room));
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
  if (text) {
    if (icon_button(p, "search").clicked) {
      // Opening the find bar closes go-to-line, and Ctrl+G does the reverse, so the two are not
      // stacked.
      w.focus_find = true;
      d.find_open = true;
      d.show_replace = false;
      d.goto_open = false;
    }
    // Asks about the item drawn last, so it has to stay directly behind the search button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Search (Ctrl+F)", "Rechercher (Ctrl+F)"));
    ImGui::SameLine();
    if (!d.read_only) {
      if (accent_button(p, "save", tr("Save", "Enregistrer")).clicked) r.save = true;
      // Controls are noted under fixed English names whatever language the button shows, so a
      // lookup does not depend on the language.
      note_shown_control(w.shown, 0, "Save");
      ImGui::SameLine();
    }
  }
  if (icon_button(p, "x", 14, p.muted, 20).clicked) r.close = true;
  note_shown_control(w.shown, kToolbarControls, "Close editor");
  ImGui::PopStyleVar();
}

// The colours and paddings must be pushed before BeginChild, which reads them, and the pop counts
// must match the pushes. EndChild is called whatever BeginChild returned, as ImGui requires, and
// `body` runs in either case.
void framed(const char* id, float height, Color32 border, Color32 fill, ImVec2 pad, auto&& body) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
  ImGui::BeginChild(id, ImVec2(0, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

void read_only_row(EditorWindowState& w, const ThemePalette& p) {
  EditorState& d = w.doc;
  icon("lock", 13, p.muted);
  ImGui::SameLine();
  text_in(FontFamily::GeistSansMedium, 12, p.muted,
          d.read_only_reason ? *d.read_only_reason : std::string(tr("read-only", "lecture seule")));
  // Only a local file has an attribute of its own to change.
  if (!std::holds_alternative<edit_origin::Local>(w.origin)) return;
  const char* label = tr("Remove attribute", "Retirer l'attribut");
  // The button is measured before it is drawn so it can sit at the right end: the label, the frame
  // padding on both sides and 8 of slack.
  const float width = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x + 8 * ui_zoom();
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  const bool clicked = secondary_button(p, label).clicked;
  note_shown_control(w.shown, 0, "Remove attribute");
  // Acts only after the button has been noted. The result is dropped; show_editor_window keeps
  // drawing this row for as long as d.read_only stays set.
  if (clicked) (void)remove_editor_read_only(d);
}

// Clicks and Enter only set flags while the bar is drawn; the work happens after EndChild. The bar
// is thus drawn from one state, and a changed query is searched again before any step or
// replacement uses the matches.
void find_bar(EditorWindowState& w, const ThemePalette& p) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  bool changed = false, next = false, prev = false, replace_one = false, replace_all = false;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * z, 8 * z));
  // One row for the query, one for the options and, in a writable document, one for the
  // replacement. At zoom 1 that gives a height of 2 x 30 + 16 = 76, or 106 with the third row; the
  // 16 is the padding of 8 above and below.
  const float rows = (d.show_replace && !d.read_only) ? 3 : 2;
  ImGui::BeginChild("##find_bar", ImVec2(0, rows * 30 * z + 16 * z), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  icon("search", 13, p.accent);
  ImGui::SameLine();
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 12));
  // SetKeyboardFocusHere aims at the next widget, so it stands right before the field. The flag is
  // cleared at once, or the field would take the keyboard back every frame.
  if (w.focus_find) {
    ImGui::SetKeyboardFocusHere();
    w.focus_find = false;
  }
  // Leaves 220 for the counter, the arrows and the close button, but never shrinks the field below
  // 80.
  changed |= text_field("##find", d.find_query, std::max(80 * z, ImGui::GetContentRegionAvail().x - 220 * z));
  ImGui::PopFont();
  // Enter steps and the field keeps the keyboard: the next Enter must step
  // again, never type a line break over the selected match.
  bool enter_step = false;
  // Enter steps forward and Shift+Enter back. enter_step later tells select_current not to move
  // the keyboard to the text area, whereas a click on an arrow does move it there.
  if (kit_last_field_end() == FieldEnd::Enter) {
    kit_field_keeps_the_keyboard();  // a held Enter steps on
    (ImGui::GetIO().KeyShift ? prev : next) = true;
    enter_step = true;
  }
  ImGui::SameLine();
  text_in(FontFamily::GeistMonoMedium, 11, p.muted, editor_match_counter(d));
  ImGui::SameLine();
  if (icon_button(p, "chevron-up", 14, p.muted, 20).clicked) prev = true;
  ImGui::SameLine();
  if (icon_button(p, "chevron-down", 14, p.muted, 20).clicked) next = true;
  // The close button keeps to the right end of the row.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - icon_button_width(13, 20)));
  ImGui::PushID("close_find");
  if (icon_button(p, "x", 13, p.muted, 20).clicked) {
    d.find_open = false;
    w.area.take_focus = true;
  }
  ImGui::PopID();
  note_shown_control(w.shown, kFindBarControls, "Close find");
  if (d.show_replace && !d.read_only) {
    icon("replace", 13, p.muted);
    ImGui::SameLine();
    ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 12));
    text_field("##replace", d.replace_text, std::max(80 * z, ImGui::GetContentRegionAvail().x - 160 * z));
    ImGui::PopFont();
    // Enter replaces, and the field keeps the keyboard for the next one.
    if (kit_last_field_end() == FieldEnd::Enter) {
      kit_field_keeps_the_keyboard();
      replace_one = true;
    }
    ImGui::SameLine();
    if (secondary_button(p, tr("Replace", "Remplacer")).clicked) replace_one = true;
    ImGui::SameLine();
    if (secondary_button(p, tr("All", "Tout")).clicked) replace_all = true;
  }
  // With `|=` the checkbox is drawn even if `changed` is already true; a short-circuiting `||`
  // would make it vanish for that frame.
  changed |= ImGui::Checkbox(tr("Case sensitive", "Respecter la casse"), &d.case_sensitive);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(tr("Regular expression", "Expression reguliere"), &d.use_regex);
  const char* hint = tr("Escape closes", "Echap ferme");
  const float hint_w = kit_text_size(kit_font(FontFamily::GeistMonoMedium, 11), hint).x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - hint_w));
  text_in(FontFamily::GeistMonoMedium, 11, p.muted, hint);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  // Must come before the steps below, which would otherwise select offsets found for the old query
  // or options.
  if (changed) d.recompute_matches();
  if (next) select_current(w, true, !enter_step);
  if (prev) select_current(w, false, !enter_step);
  // The check for an empty list also protects the clamp, since size() - 1 would wrap around at
  // zero. With 3 matches and a current_match of 5, the clamp picks index 2. The match is copied
  // because recompute_matches changes the list it comes from.
  if (replace_one && !d.read_only && !d.matches.empty()) {
    // Through the area, so that Ctrl+Z takes the replacement back.
    const TextMatch m = d.matches[std::min<uint64_t>(d.current_match, d.matches.size() - 1)];
    w.area.edit.select(d.text, {m.first, m.second});
    w.area.edit.insert(d.text, d.replace_text);
    d.modified = true;
    d.recompute_matches();
  }
  // `before` receives the text as it was, and the edit session gets it together with the new text,
  // so its history and line index can follow a change made outside it. The button exists only in a
  // writable document.
  if (replace_all) {
    std::string before;
    if (d.replace_all(&before)) w.area.edit.whole_text_replaced(d.text, std::move(before));
  }
}

// Unlike the find bar it needs no one-shot focus flag: it asks for the keyboard in each frame
// where nothing, or only the text area, is active.
void go_to_line_bar(EditorWindowState& w, const ThemePalette& p) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  bool go = false;
  icon("corner-down-right", 13, p.accent);
  ImGui::SameLine();
  ImGui::TextUnformatted(tr("Go to line:", "Aller a la ligne :"));
  ImGui::SameLine();
  // The field takes the keyboard back from the text area for as long as the
  // bar is shown; a button held down (Go, close) keeps it until released.
  const ImGuiID active = ImGui::GetActiveID();
  if (active == 0 || active == w.area.id) ImGui::SetKeyboardFocusHere();
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 12));
  text_field("##goto", d.goto_text, 70 * z);
  ImGui::PopFont();
  if (kit_last_field_end() == FieldEnd::Enter) go = true;
  ImGui::SameLine();
  if (accent_button(p, std::nullopt, tr("Go", "Aller")).clicked) go = true;
  note_shown_control(w.shown, 0, "Go");
  ImGui::SameLine();
  // The toolbar draws an "x" icon button in this same window, so this one gets an ID scope of its
  // own.
  ImGui::PushID("close_goto");
  if (icon_button(p, "x", 13, p.muted, 20).clicked) {
    d.goto_open = false;
    w.area.take_focus = true;
  }
  ImGui::PopID();
  // Text that gives no line leaves the bar open for another try. A found line closes the bar and
  // sets an empty selection, start equal to end, which is a plain cursor.
  if (go)
    if (auto line = go_to_line_offset(d.text, d.goto_text)) {
      d.goto_open = false;
      w.area.edit.select(d.text, {*line, *line});
      w.area.scroll_to_cursor = true;
      w.area.take_focus = true;
    }
}

// Draws line numbers, rule and text box inside the scrolling child that show_editor_window opened.
// The box is as tall as the whole text, so the child does the scrolling and GetScrollY here is its
// position.
void text_area(EditorWindowState& w, const ThemePalette& p, uint64_t lines) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  const int digits = static_cast<int>(std::to_string(lines).size());
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 12);
  ImGui::PushFont(mono);
  const float line_h = ImGui::GetTextLineHeight();
  const float pad = ImGui::GetStyle().FramePadding.y;
  const float height = std::max(ImGui::GetContentRegionAvail().y, float(lines) * line_h + 2 * pad);
  // Only the numbers in view are made and drawn: a long document has
  // hundreds of thousands of lines.
  const float top = ImGui::GetCursorPosY();
  // Turns the scroll position into a range of lines. With top 0, padding 4, a line height of 16, a
  // scroll of 1604 and a window height of 400, `first` is 100 and `shown` is 25 + 2, so the
  // numbers 101 to 127 are made. The 2 extra cover lines cut off at the top and bottom edges.
  const float first_visible = std::max(0.0f, (ImGui::GetScrollY() - top - pad) / line_h);
  const uint64_t first = std::min<uint64_t>(lines, static_cast<uint64_t>(first_visible));
  const uint64_t shown = static_cast<uint64_t>(ImGui::GetWindowHeight() / line_h) + 2;
  const uint64_t last = std::min<uint64_t>(lines, first + shown);
  std::string numbers;
  numbers.reserve(static_cast<size_t>(last - first) * (digits + 1));
  for (uint64_t i = first + 1; i <= last; ++i) {
    std::string n = std::to_string(i);
    // Pads on the left so the numbers align on the right: in a text of 1000 lines, 7 gets three
    // spaces before it.
    numbers.append(static_cast<size_t>(digits) - n.size(), ' ');
    numbers += n;
    if (i < last) numbers += '\n';
  }
  ImGui::BeginGroup();
  // Level with the text's lines, inside the box's padding.
  ImGui::SetCursorPosY(top + pad + float(first) * line_h);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImGui::TextUnformatted(numbers.c_str(), numbers.c_str() + numbers.size());
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  // The column is d x 8 + 10 wide, then 4 of space, the 1-wide rule and 6 more.
  const float rule_x = float(digits) * 8 * z + 10 * z + 4 * z;
  ImGui::SetCursorPos(ImVec2(rule_x, top));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + height), to_u32(p.border));
  ImGui::SetCursorPos(ImVec2(rule_x + 1 + 6 * z, top));
  // Runs once per request, before the text box, so that the box already sees the new cursor and
  // the wish for the keyboard. open_at is used up here, so a later focus_text does not jump back
  // to that line.
  if (d.focus_text) {
    // A fresh document opens at its start, unless it was opened on a line.
    const uint64_t at = w.open_at.value_or(0);
    w.area.edit.select(d.text, {at, at});
    if (w.open_at) w.area.scroll_to_cursor = true;
    w.open_at.reset();
    w.area.take_focus = true;
    d.focus_text = false;
  }
  // Folds the 64-bit id into the int that PushID takes, mixing in the high half so that it counts
  // too: 0x100000002 becomes 3. A new text_id gives the box a new ImGui ID, so widget state kept
  // under the old one is not carried over.
  ImGui::PushID(static_cast<int>(d.text_id ^ (d.text_id >> 32)));
  const TextAreaReport report = editor_text_box(d.text, w.area, d.read_only, height, p);
  ImGui::PopID();
  ImGui::PopFont();
  // Typing shifts the offsets stored in the matches, so they are searched again before the counter
  // or a step reads them.
  if (report.changed && !d.read_only) {
    d.modified = true;
    d.recompute_matches();
  }
}

// The left part flows freely, while the right part is measured first and then drawn piece by
// piece. A piece added to the drawing must also be added to the measured width.
void status_bar(EditorWindowState& w, const ThemePalette& p, uint64_t lines) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * z, 4 * z));
  text_in(FontFamily::GeistMonoMedium, 11, p.text, editor_cursor_text(w));
  ImGui::SameLine();
  text_in(FontFamily::GeistMonoMedium, 11, p.muted, "-");
  ImGui::SameLine();
  text_in(FontFamily::GeistMonoMedium, 11, p.muted,
          std::to_string(lines) + tr(" lines - ", " lignes - ") + editor_size_text(d.text));
  if (d.loaded) {
    // Built only for measuring; the double spaces stand in for the gaps between the pieces drawn
    // below.
    std::string right;
    if (d.modified) right += std::string(tr("modified", "modifie")) + "  ";
    right += std::string(text_encoding_label(d.loaded->encoding)) + "  " + line_ending_label(d.loaded->line_ending);
    ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11));
    float width = ImGui::CalcTextSize(right.c_str()).x;
    if (d.status_note) width += ImGui::CalcTextSize(d.status_note->c_str()).x + 8 * z;
    // The warning icon is 12 wide and the gap beside it 8.
    if (d.loaded->mixed) width += 20 * z;
    ImGui::PopFont();
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (d.modified) {
      text_in(FontFamily::GeistMonoMedium, 11, p.accent, tr("modified", "modifie"));
      ImGui::SameLine();
    }
    text_in(FontFamily::GeistMonoMedium, 11, p.muted, text_encoding_label(d.loaded->encoding));
    ImGui::SameLine();
    text_in(FontFamily::GeistMonoMedium, 11, p.muted, line_ending_label(d.loaded->line_ending));
    if (d.loaded->mixed) {
      ImGui::SameLine();
      icon("triangle-alert", 12, p.warning);
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Mixed line endings: every line break is written back in the style shown.",
                                   "Fins de ligne melangees : chaque fin de ligne est reecrite dans le style affiche."));
    }
    if (d.status_note) {
      ImGui::SameLine();
      text_in(FontFamily::GeistMonoMedium, 11, p.success, *d.status_note);
    }
  }
  ImGui::PopStyleVar();
}

// Takes the place of the text area for content that is not Text. Only TooLarge gets the size
// message and the system editor button; any other kind gets the explanation about null bytes.
void notice(EditorWindowState& w, EditorRequests& r, const ThemePalette& p) {
  EditorState& d = w.doc;
  const bool big = d.content == EditorContentKind::TooLarge;
  icon("triangle-alert", 16, p.warning);
  ImGui::SameLine();
  // The group keeps title and body to the right of the icon; after EndGroup the buttons start at
  // the left margin again.
  ImGui::BeginGroup();
  // 3 of space between the title and the body.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3 * ui_zoom()));
  text_in(FontFamily::GeistSansSemiBold, 13, p.text,
          big ? tr("File too large", "Fichier trop volumineux") : tr("This file is not text", "Ce fichier n'est pas du texte"));
  ImGui::PopStyleVar();
  std::string body;
  if (big)
    body = d.file_name + tr(" is ", " pese ") + format_size(d.too_large_size) +
           tr(", the editing limit is ", ", la limite d'edition est a ") + format_size(kEditLimitBytes) +
           tr(". Beyond it the interface would lay out the whole text again at every keystroke and become unusable.",
              ". Au-dela, l'interface recalculerait la mise en page de tout le texte a chaque frappe et deviendrait inutilisable.");
  else
    body = tr("Null bytes or too many control characters detected in the first 64 KiB (same heuristic as the hover "
              "preview). Opening it as text would replace invalid bytes, and saving could corrupt the file: editing "
              "is refused.",
              "Octets nuls ou trop de caracteres de controle detectes dans les premiers 64 Kio (meme heuristique que "
              "l'apercu au survol). L'ouvrir comme texte remplacerait des octets invalides et l'enregistrement "
              "risquerait de detruire le fichier : l'edition est refusee.");
  wrapped_text(FontFamily::GeistSansMedium, 12.5f, p.muted, body, ImGui::GetContentRegionAvail().x);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 10 * ui_zoom()));
  if (secondary_button(p, tr("Close", "Fermer")).clicked) r.close = true;
  note_shown_control(w.shown, 0, "Close");
  if (big) {
    ImGui::SameLine();
    if (secondary_button(p, tr("System editor", "Editeur du systeme")).clicked) r.system_editor = true;
    note_shown_control(w.shown, 0, "System editor");
  }
}

}  // namespace

// Call it once doc.text already holds the new text, since the session is brought in line with that
// string.
void EditorWindowState::text_replaced() { area.edit.text_replaced(doc.text); }

EditorWindowState make_editor_window(EditorState doc, EditOrigin origin) {
  EditorWindowState w;
  w.doc = std::move(doc);
  w.origin = std::move(origin);
  // Comes after the move, because the session has to be set up from the text in its final place;
  // the parameter `doc` has been moved from by then.
  w.area.edit.reset(w.doc.text);
  // Every character the document, its name and its folder hold gets its
  // glyph before the first frame that draws them.
  kit_request_glyphs(w.doc.text);
  kit_request_glyphs(w.doc.file_name);
  kit_request_glyphs(w.doc.folder_label);
  return w;
}

std::string editor_position_text(const std::string& text, std::optional<uint64_t> cursor) {
  const LineColumn lc = cursor ? line_column_at(text, *cursor) : LineColumn{};
  return tr("Ln ", "L ") + std::to_string(lc.line) + tr(", Col ", ", C ") + std::to_string(lc.column);
}

std::string editor_cursor_text(const EditorWindowState& w) {
  const TextEditSession& e = w.area.edit;
  // line_of counts from 0 and the display from 1. The line comes from the session's line index,
  // not from a new look through the text.
  const uint64_t line = e.lines().line_of(e.selection().cursor) + 1;
  return tr("Ln ", "L ") + std::to_string(line) + tr(", Col ", ", C ") + std::to_string(e.cursor_column(w.doc.text));
}

// Counts the bytes of the text in memory, not its characters; the file can differ in size when its
// encoding or line endings do.
std::string editor_size_text(const std::string& text) { return format_size(text.size()); }

// current_match counts from 0, so index 0 of 5 matches reads "1 of 5". Without matches, a query
// gives "0 results" and an empty query gives nothing.
std::string editor_match_counter(const EditorState& d) {
  if (!d.matches.empty())
    return std::to_string(d.current_match + 1) + tr(" of ", " sur ") + std::to_string(d.matches.size());
  if (!d.find_query.empty()) return tr("0 results", "0 resultat");
  return {};
}

// The order matters: a notice and then the closing prompt each take Escape alone and return, so no
// save, search or step can start behind them. Their other presses stay in the list.
void editor_shortcuts(EditorWindowState& w, std::vector<PressedKey>& presses, EditorRequests& r) {
  EditorState& d = w.doc;
  if (d.content != EditorContentKind::Text) {
    if (consume_shortcut(presses, {}, Key::Escape)) r.close = true;
    return;
  }
  if (d.confirm_close) {
    if (consume_shortcut(presses, {}, Key::Escape)) {
      // Cancelling also forgets what was waiting on the prompt. Left set, the file to open or the
      // quit would still be pending when a later prompt is answered.
      d.confirm_close = false;
      w.pending_open.reset();
      w.quit_on_discard = false;
    }
    return;
  }
  // The press is consumed before `loaded` is looked at, so without a loaded file it is swallowed
  // and does nothing.
  if (consume_shortcut(presses, {.ctrl = true, .shift = true}, Key::S) && d.loaded) r.save_as = true;
  // Once per press: the save after one that found the file changed on disk
  // writes over it, so a held Ctrl+S would overwrite the other program's
  // change unasked.
  if (consume_first_press(presses, {.ctrl = true}, Key::S)) r.save = true;
  if (consume_shortcut(presses, {.ctrl = true}, Key::F)) {
    w.focus_find = true;
    d.find_open = true;
    d.show_replace = false;
    d.goto_open = false;
  }
  if (consume_shortcut(presses, {.ctrl = true}, Key::H)) {
    w.focus_find = true;
    d.find_open = true;
    // In a read-only document the flag is set too, but find_bar leaves the replace row out.
    d.show_replace = true;
    d.goto_open = false;
  }
  if (consume_shortcut(presses, {.ctrl = true}, Key::G)) {
    d.goto_open = true;
    d.find_open = false;
  }
  if (consume_shortcut(presses, {.shift = true}, Key::F3)) select_current(w, false);
  else if (consume_shortcut(presses, {}, Key::F3)) select_current(w, true);
  bool escape = false, escape_repeat = false;
  // Removes every Escape from the list while keeping first presses and repeats apart, which the
  // rule below depends on.
  std::erase_if(presses, [&](const PressedKey& k) {
    if (!shortcut_matches(k, {}, Key::Escape)) return false;
    (k.repeat ? escape_repeat : escape) = true;
    return true;
  });
  // An Escape that closed a bar ended that bar's field: while it stays held,
  // its repeats are the bar's, not a request to close the editor.
  if (escape) w.escape_closed_bar = false;
  // Each press undoes one layer: find bar, then go-to-line, then the editor itself. With the find
  // bar open, a press closes it and sets the flag, and the repeats of the held key then do
  // nothing. The next fresh press clears the flag and asks to close.
  if (escape || (escape_repeat && !w.escape_closed_bar)) {
    if (d.find_open) {
      d.find_open = false;
      w.area.take_focus = true;  // editing goes on at the match stepped to
      w.escape_closed_bar = true;
    } else if (d.goto_open) {
      d.goto_open = false;
      w.area.take_focus = true;  // typing goes on in the text
      w.escape_closed_bar = true;
    } else
      r.close = true;
  }
}

void show_editor_window(EditorWindowState& w, EditorRequests& r, const ThemePalette& p) {
  EditorState& d = w.doc;
  const float z = ui_zoom();
  fit_next_window(ImVec2(900, 640), ImVec2(480, 320));
  if (!kit_begin_window(d.file_name, "quillmoor_editor", nullptr, ImGuiWindowFlags_NoCollapse)) {
    // ImGui wants End for every Begin, even one that returned false, so each early return in this
    // function calls it.
    ImGui::End();
    return;
  }
  keep_window_inside();
  toolbar(w, r, p);
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4 * z));
  if (d.content != EditorContentKind::Text) {
    notice(w, r, p);
    ImGui::End();
    return;
  }
  if (d.read_only) {
    read_only_row(w, p);
    ImGui::Dummy(ImVec2(0, 6 * z));
  }
  // Both answers are only flagged; the frame stays for as long as disk_conflict is set.
  if (d.disk_conflict) {
    framed("##conflict", 96 * z, p.danger, p.transparent, ImVec2(10 * z, 10 * z), [&] {
      icon("triangle-alert", 14, p.danger);
      ImGui::SameLine();
      text_in(FontFamily::GeistSansSemiBold, 12.5f, p.danger,
              tr("Modified on disk by another program", "Modifie sur le disque par un autre programme"));
      text_in(FontFamily::GeistMonoMedium, 11, p.muted,
              d.disk_conflict->opened_line + "   ->   " + d.disk_conflict->disk_line);
      if (secondary_button(p, tr("Reload and lose my changes", "Recharger et perdre mes changements")).clicked)
        r.reload = true;
      ImGui::SameLine();
      if (danger_button(p, std::nullopt, tr("Overwrite disk", "Ecraser le disque")).clicked) r.overwrite = true;
    });
    ImGui::Dummy(ImVec2(0, 6 * z));
  }
  if (d.confirm_close) {
    mark_modal_window();  // nothing behind the editor acts while it asks
    framed("##confirm_close", 48 * z, p.warning, p.transparent, ImVec2(10 * z, 10 * z), [&] {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr("Close without saving changes?", "Fermer sans enregistrer les modifications ?"));
      // The two buttons keep to the right end: "Close without saving" last.
      const char* cancel = tr("Cancel", "Annuler");
      const char* discard = tr("Close without saving", "Fermer sans enregistrer");
      const float buttons = accent_button_width(std::nullopt, cancel) + ImGui::GetStyle().ItemSpacing.x +
                            accent_button_width(std::nullopt, discard);
      ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
      // Does the same as Escape in editor_shortcuts while the prompt is up; change both together.
      if (secondary_button(p, cancel).clicked) {
        d.confirm_close = false;
        w.pending_open.reset();
        w.quit_on_discard = false;
      }
      note_shown_control(w.shown, 0, "Cancel");
      ImGui::SameLine();
      // pending_open and quit_on_discard are left set here, so whoever carries out the discard can
      // still see what was waiting on it.
      if (danger_button(p, std::nullopt, discard).clicked) r.discard = true;
      note_shown_control(w.shown, 0, "Close without saving");
    });
    ImGui::Dummy(ImVec2(0, 6 * z));
  }
  // The bars come before the text area, so a selection, scroll or focus they ask for is in place
  // when the text box runs in this same frame.
  if (d.find_open) {
    find_bar(w, p);
    ImGui::Dummy(ImVec2(0, 6 * z));
  }
  if (d.goto_open) {
    go_to_line_bar(w, p);
    ImGui::Dummy(ImVec2(0, 6 * z));
  }
  // Counted before the text area handles input, so a line added in this frame shows in the numbers
  // and the status bar in the next one.
  const uint64_t lines = w.lines();
  // What follows the text area: space, separator and the status row, each
  // with the spacing after it, so the window itself never has to scroll.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // At zoom 1 with a spacing of 4 and a font height of 11 this is 4 + 1 + 12 + 11 = 28, which wins
  // over the minimum of 26. The text area keeps at least 60 in a very low window.
  const float footer = 4 * z + 1 + 3 * spacing + kit_font(FontFamily::GeistMonoMedium, 11)->FontSize;
  const float area_h = std::max(ImGui::GetContentRegionAvail().y - std::max(26 * z, footer), 60 * z);
  ImGui::BeginChild("##text_scroll", ImVec2(0, area_h), false);
  text_area(w, p, lines);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 4 * z));
  ImGui::Separator();
  status_bar(w, p, lines);
  ImGui::End();
}

}  // namespace quillmoor
