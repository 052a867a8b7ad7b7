/*
 * Draws the kit's buttons, dialog parts, menu rows and small indicators on top of ImGui's
 * internals. The button functions fill in a ButtonLook, measure_button turns it into pixel sizes,
 * and kit_button lays out, hit-tests and draws the result. The hand-made widgets share one order:
 * ItemSize reserves the space, ItemAdd registers the rectangle and may stop a clipped item, then
 * ButtonBehavior reads the mouse where there is something to click, and drawing comes last. Sizes
 * written here are logical and multiplied by ui_zoom(), while values taken from the ImGui style
 * are used as they stand.
 */
#include "app/kit/widgets.h"

#include <functional>

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/window_fit.h"

namespace quillmoor {

namespace {

// The danger button's text and icon: the same near-white in both themes.
constexpr Color32 kOnDanger = rgb(0xFFF3F1);

// Follows ImGui's label convention: "Save##2" shows as "Save", and a text that starts with "##"
// shows nothing. The result points into the caller's text.
std::string_view shown_text(std::string_view text) {
  size_t hash = text.find("##");
  return hash == std::string_view::npos ? text : text.substr(0, hash);
}

// Labels may hold names (menu rows of favourites, folders, sessions): drawn
// and measured as names are everywhere.
ImVec2 text_size(ImFont* font, std::string_view text) {
  return text.empty() ? ImVec2(0, 0) : kit_text_size(font, text);
}

// GetColorU32 applies the style's global alpha, so the text fades along with ImGui's own items.
void add_text(ImDrawList* list, ImFont* font, ImVec2 pos, Color32 colour, std::string_view text) {
  if (!text.empty()) kit_add_text(list, font, pos, ImGui::GetColorU32(to_u32(colour)), text);
}

ImFont* or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

// Sets only the two outline colours; each caller adds its fill, tint and minimum size.
ButtonLook framed(const ThemePalette& p) {
  ButtonLook look;
  look.outline = p.border;
  look.outline_active = p.accent;
  return look;
}

}  // namespace

namespace {

// Sizes in pixels, zoom already applied. kit_button unpacks this struct by position, so the order
// of the fields must match the names there; swapping two of the same type would still compile.
struct ButtonMeasure {
  ImFont* font;
  std::string_view label;
  ImVec2 label_size, content, pad, size;
  float icon_px, gap;
};

ButtonMeasure measure_button(const ButtonLook& look) {
  const float z = ui_zoom();
  ButtonMeasure m;
  m.font = or_current(look.font ? look.font : text_style_font(TextStyle::Button));
  m.label = shown_text(look.text);
  m.label_size = text_size(m.font, m.label);
  m.icon_px = look.icon.empty() ? 0.0f : look.icon_size * z;
  // The gap exists only between an icon and a visible label. A label such as "##close" counts as
  // empty, so the icon is centred alone.
  m.gap = !look.icon.empty() && !m.label.empty() ? look.icon_gap * z : 0.0f;
  m.content = ImVec2(m.icon_px + m.gap + m.label_size.x, std::max(m.icon_px, m.label_size.y));
  // Buttons pad 9 x 4; their minimum sizes give them their height.
  m.pad = look.frame ? ImVec2(ImGui::GetStyle().FramePadding.x, 4 * z) : ImVec2(2 * z, 2 * z);
  // min_size is a floor, not a fixed size: larger content plus padding still widens or heightens
  // the button.
  m.size = ImVec2(std::max(m.content.x + 2 * m.pad.x, look.min_size.x * z),
                  std::max(m.content.y + 2 * m.pad.y, look.min_size.y * z));
  return m;
}

}  // namespace

// Needs no window and draws nothing, so option_button_row can use it to choose a line break before
// placing the button.
ImVec2 kit_button_size(const ButtonLook& look) { return measure_button(look).size; }

Response kit_button(const ButtonLook& look, std::string_view id_text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  const float z = ui_zoom();
  // The whole text is hashed, "##" part included, so "Open##a" and "Open##b" look alike but stay
  // separate. Without an id_text, two buttons with the same text, or two bare ones with the same
  // icon, clash within one ID scope.
  if (id_text.empty()) id_text = look.text.empty() ? look.icon : look.text;
  const ImGuiID id = window->GetID(id_text.data(), id_text.data() + id_text.size());

  // Resolve the icon first: an unknown name fails even when clipped.
  std::optional<IconImage> icon;
  if (!look.icon.empty()) icon = lucide_icon(look.icon, look.icon_size, look.icon_tint);
  const auto [font, label, label_size, content, pad, size, icon_px, gap] = measure_button(look);

  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // Moves the layout cursor even when the button turns out to be clipped below, so that scrolling
  // doesn't change the layout. The second argument is the baseline offset that lines up text
  // placed on the same line.
  ImGui::ItemSize(size, std::min(pad.y, (size.y - content.y) * 0.5f));
  if (!ImGui::ItemAdd(bb, id)) return {};
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);

  ImDrawList* list = window->DrawList;
  const float rounding = look.rounding * z;
  if (look.frame) {
    list->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(to_u32(look.fill)), rounding);
    const Color32 outline = hovered || held ? look.outline_active : look.outline;
    list->AddRect(bb.Min, bb.Max, ImGui::GetColorU32(to_u32(outline)), rounding, 0, std::max(1.0f, z));
  } else if (hovered || held) {
    // Without a frame the fill serves as the hover and press background and is absent at rest.
    list->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(to_u32(look.fill)), rounding);
  }
  ImGui::RenderNavHighlight(bb, id);

  // Centres icon and label as one block, which matters when min_size made the button larger than
  // its content. Positions are rounded to whole pixels to keep the drawing sharp.
  float x = bb.Min.x + (size.x - content.x) * 0.5f;
  const float mid = (bb.Min.y + bb.Max.y) * 0.5f;
  if (icon) {
    draw_icon_at(list, *icon, ImVec2(IM_ROUND(x), IM_ROUND(mid - icon_px * 0.5f)), icon_px);
    x += icon_px + gap;
  }
  add_text(list, font, ImVec2(x, IM_ROUND(mid - label_size.y * 0.5f)), look.text_colour, label);
  return {pressed, hovered, held, bb.Min, bb.Max};
}

Response accent_button(const ThemePalette& p, std::optional<std::string_view> icon, std::string_view text) {
  ButtonLook look = framed(p);
  // An absent icon becomes an empty name, which measure_button and kit_button both take as no
  // icon.
  look.icon = icon.value_or("");
  look.icon_tint = p.on_accent;
  look.text = text;
  look.text_colour = p.on_accent;
  look.fill = p.accent;
  look.min_size = ImVec2(0, 26);
  return kit_button(look);
}

Response danger_button(const ThemePalette& p, std::optional<std::string_view> icon, std::string_view text) {
  ButtonLook look = framed(p);
  look.icon = icon.value_or("");
  look.icon_tint = kOnDanger;
  look.text = text;
  look.text_colour = kOnDanger;
  look.fill = p.danger;
  look.min_size = ImVec2(0, 26);
  return kit_button(look);
}

Response secondary_button(const ThemePalette& p, std::string_view text) { return secondary_button(p, {}, text); }

Response secondary_button(const ThemePalette& p, std::string_view icon, std::string_view text) {
  ButtonLook look = framed(p);
  look.icon = icon;
  look.icon_tint = p.text;
  look.text = text;
  look.text_colour = p.text;
  // The palette's transparent colour has zero alpha, so only the outline and the text show.
  look.fill = p.transparent;
  look.min_size = ImVec2(0, 26);
  return kit_button(look);
}

Response icon_button(const ThemePalette& p, std::string_view icon) { return icon_button(p, icon, 16, p.text, 24); }

// The icon's name becomes the ID, so rows that repeat an icon need their own PushID. min_side
// bounds both sides, but padding can exceed it: with a frame, a 16 icon, side padding of 9 and
// zoom 1, the button is 16 + 18 = 34 wide and 24 high.
Response icon_button(const ThemePalette& p, std::string_view icon, float icon_size, Color32 tint, float min_side) {
  ButtonLook look = framed(p);
  look.icon = icon;
  look.icon_size = icon_size;
  look.icon_tint = tint;
  look.fill = p.transparent;
  look.min_size = ImVec2(min_side, min_side);
  return kit_button(look);
}

// Adds up the width by hand instead of going through measure_button, so a change to the icon size,
// gap or padding that accent_button draws with must be made here too.
float accent_button_width(std::optional<std::string_view> icon, std::string_view text) {
  const float z = ui_zoom();
  const ImVec2 label = text_size(or_current(text_style_font(TextStyle::Button)), shown_text(text));
  const float icon_px = icon ? 14 * z : 0.0f;
  const float gap = icon && label.x > 0 ? 4 * z : 0.0f;
  return icon_px + gap + label.x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Colours don't affect the size and are left out. No icon is counted, so this fits the text-only
// form of the button.
float secondary_button_width(std::string_view text) {
  ButtonLook look;
  look.text = text;
  look.min_size = ImVec2(0, 26);
  return kit_button_size(look).x;
}

float icon_button_width() { return icon_button_width(16, 24); }

// The same sum as measure_button makes for a framed button with an icon and no label.
float icon_button_width(float icon_size, float min_side) {
  const float z = ui_zoom();
  return std::max(icon_size * z + 2 * ImGui::GetStyle().FramePadding.x, min_side * z);
}

Response toolbar_icon_text_button(Color32 fill, Color32 tint, std::string_view icon, std::string_view text) {
  const ThemePalette p = current_palette();
  ButtonLook look = framed(p);
  look.icon = icon;
  look.icon_size = 16;
  look.icon_tint = tint;
  look.text = text;
  look.text_colour = tint;
  look.fill = fill;
  look.min_size = ImVec2(0, 24);
  return kit_button(look);
}

// A draggable vertical strip. While held it returns the pointer's distance from `from`, not the
// movement since the last frame, so nothing accumulates: with `from` at 200 and the pointer at 460
// it gives 260. The value is not clamped and is negative left of `from`. ImGui requires both sides
// of `size` to be non-zero.
std::optional<float> edge_strip(const char* id, ImVec2 size, float from, Color32 fill, Color32 grab) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton(id, size);
  const bool active = ImGui::IsItemActive();
  // Counting the active state keeps the line and the resize cursor during a drag that runs ahead
  // of the strip.
  const bool lit = active || ImGui::IsItemHovered();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), to_u32(fill));
  if (lit) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const float x = IM_ROUND(pos.x + size.x * 0.5f);
    draw->AddRectFilled(ImVec2(x - 1, pos.y), ImVec2(x + 1, pos.y + size.y), to_u32(grab));
  }
  if (!active) return std::nullopt;
  return ImGui::GetIO().MousePos.x - from;
}

void toolbar_separator(const ThemePalette& p) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float z = ui_zoom();
  const float height = std::max(ImGui::GetFrameHeight(), 18 * z);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(9 * z, height);
  ImGui::ItemSize(size, ImGui::GetStyle().FramePadding.y);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  if (!ImGui::ItemAdd(bb, 0)) return;
  const float x = IM_ROUND(pos.x + 4 * z);
  const float top = IM_ROUND(pos.y + (height - 18 * z) * 0.5f);
  window->DrawList->AddRectFilled(ImVec2(x, top), ImVec2(x + std::max(1.0f, IM_ROUND(z)), top + 18 * z),
                                  ImGui::GetColorU32(to_u32(p.border)));
}

bool dialog_header(const ThemePalette& p, std::string_view icon, Color32 icon_colour, std::string_view title) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Both icons are looked up before the SkipItems test, so a wrong name shows up even when the
  // window draws nothing, as in kit_button.
  const IconImage head = lucide_icon(icon, 15, icon_colour);
  const IconImage close = lucide_icon("x", 14, p.muted);
  if (window->SkipItems) return false;
  const float z = ui_zoom();
  ImFont* font = or_current(kit_font(FontFamily::GeistSansSemiBold, 14));
  const ImVec2 title_size = text_size(font, title);
  const float row = std::max({20 * z, 15 * z, title_size.y});
  // A window sized to its content grows for the whole title, up to the
  // widest a floating window may be; any other window keeps its width. A
  // title longer than that ends in "…", whole in a tooltip.
  const float around = 15 * z + 9 * z + 9 * z + 20 * z;
  float width = ImGui::GetContentRegionAvail().x;
  // What the row asks of its window: in one sized to its content, the
  // title's own width, so that the window narrows again when that does.
  float claimed = width;
  if (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) {
    // `claimed` is what the window is told, `width` what is drawn. At zoom 1 `around` is 53, so a
    // title of 200 claims 253; in a window with 300 available the row is still drawn 300 wide.
    claimed = std::min(around + title_size.x, most_content_width());
    width = std::max(width, claimed);
  }
  ImGui::PushFont(font);
  // fit_text is given no font, so the title's font is pushed around the call. The floor of 1 keeps
  // the width positive in a window narrower than the icon and the close button.
  const FittedText fitted = fit_text(std::string(title), std::max(width - around, 1.0f));
  ImGui::PopFont();
  const ImVec2 pos = window->DC.CursorPos;
  const float separator_y = IM_ROUND(pos.y + row + 8 * z);
  const ImVec2 size(width, row + 8 * z + 1 + 6 * z);
  // Reserving `width` here instead would feed the window's present size back into its automatic
  // sizing, and it would never narrow.
  ImGui::ItemSize(ImVec2(claimed, size.y), 0.0f);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  if (!ImGui::ItemAdd(bb, 0)) return false;

  ImDrawList* list = window->DrawList;
  const float mid = pos.y + row * 0.5f;
  draw_icon_at(list, head, ImVec2(pos.x, IM_ROUND(mid - 7.5f * z)), 15 * z);
  const ImVec2 title_at(pos.x + 15 * z + 9 * z, IM_ROUND(mid - title_size.y * 0.5f));
  add_text(list, font, title_at, p.text, fitted.text);
  tooltip_when_cut(fitted, std::string(title),
                   ImGui::IsWindowHovered() &&
                       ImGui::IsMouseHoveringRect(title_at, ImVec2(title_at.x + width - around, title_at.y + row)));
  list->AddRectFilled(ImVec2(pos.x, separator_y), ImVec2(pos.x + width, separator_y + 1),
                      ImGui::GetColorU32(to_u32(p.border)));

  // The close button: frameless, 20 x 20, at the right end of the row.
  const ImVec2 button_min(pos.x + width - 20 * z, IM_ROUND(mid - 10 * z));
  const ImRect button(button_min, ImVec2(button_min.x + 20 * z, button_min.y + 20 * z));
  // The name is fixed, so one ID scope can hold only one dialog header.
  const ImGuiID id = window->GetID("dialog_header_close");
  // Added without a second ItemSize: the button lies over the row already reserved and must not
  // move the cursor.
  if (!ImGui::ItemAdd(button, id)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(button, id, &hovered, &held);
  if (hovered || held)
    list->AddRectFilled(button.Min, button.Max, ImGui::GetColorU32(to_u32(p.surface)), 4 * z);
  // The offset of 3 centres the 14 icon in the 20 square.
  draw_icon_at(list, close, ImVec2(button.Min.x + 3 * z, button.Min.y + 3 * z), 14 * z);
  return pressed;
}

void dialog_message_label(Color32 colour, std::string_view text, float wrap_width) {
  ImFont* font = text_style_font(TextStyle::Body);
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  // ImGui takes a wrap position in window coordinates, not a width, hence the cursor's x is added.
  // Zero wraps at the edge of the window's content. wrap_width is in pixels; no zoom is applied
  // here.
  ImGui::PushTextWrapPos(wrap_width > 0 ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// ImGui's own checkbox label doesn't wrap, so the box gets a hidden label and the text follows as
// a separate item. The group makes the two one item for whatever the caller asks about next. The
// full label, "##" part included, is the ID.
bool wrapped_checkbox(const char* label, bool* value) {
  const std::string_view shown = shown_text(label);
  ImGui::PushID(label);
  ImGui::BeginGroup();
  bool changed = ImGui::Checkbox("##box", value);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + room_to_widest());
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  // Asks about the last item, which is the text, so no other item may come between. This is what
  // makes a click on the words toggle the value; clicks on the box were handled by Checkbox.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    *value = !*value;
    changed = true;
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

// Returns the click but doesn't close the menu; unlike ImGui::MenuItem, that is left to the
// caller. The label is drawn whole, without cutting at "##", and also forms the ID, so two rows
// with the same label clash in one scope.
Response menu_item_row(const ThemePalette& p, std::string_view icon, std::string_view label,
                       std::optional<std::string_view> key_hint) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const IconImage image = lucide_icon(icon, 14, p.muted);
  if (window->SkipItems) return {};
  const float z = ui_zoom();
  ImFont* body = or_current(text_style_font(TextStyle::Body));
  ImFont* mono = or_current(kit_font(FontFamily::GeistMonoMedium, 11));
  const ImVec2 label_size = text_size(body, label);
  const ImVec2 hint_size = key_hint ? text_size(mono, *key_hint) : ImVec2(0, 0);
  // For example, at zoom 1 a label of 80 and a hint of 40 need 14 + 10 + 80 + 10 + 40 = 154.
  const float content = 14 * z + 10 * z + label_size.x + (key_hint ? 10 * z + hint_size.x : 0.0f);
  const float row = std::max({ImGui::GetFrameHeight(), 14 * z, label_size.y, hint_size.y});

  const ImVec2 pos = window->DC.CursorPos;
  ImGui::ItemSize(ImVec2(std::max(content, ImGui::GetContentRegionAvail().x), row), 0.0f);
  // The clickable rectangle spans the whole width of the menu.
  const float right = std::max(pos.x + content, window->WorkRect.Max.x);
  const ImRect bb(pos, ImVec2(right, pos.y + row));
  // Seeds the ID so that a row doesn't collide with another kind of item whose ID is the same
  // text.
  ImGui::PushID("menu_item");
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  ImGui::PopID();
  if (!ImGui::ItemAdd(bb, id)) return {};
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  ImGui::RenderNavHighlight(bb, id);

  ImDrawList* list = window->DrawList;
  const float mid = pos.y + row * 0.5f;
  draw_icon_at(list, image, ImVec2(pos.x, IM_ROUND(mid - 7 * z)), 14 * z);
  add_text(list, body, ImVec2(pos.x + 24 * z, IM_ROUND(mid - label_size.y * 0.5f)), p.text, label);
  if (key_hint)
    add_text(list, mono, ImVec2(right - hint_size.x, IM_ROUND(mid - hint_size.y * 0.5f)), p.muted, *key_hint);
  return {pressed, hovered, held, bb.Min, bb.Max};
}

// A row where one option is chosen. `current` and `changed` are written only when a different
// option is clicked; `changed` is never set to false, so one flag can gather the result of several
// rows.
void option_button_row(std::string_view id, std::span<const OptionButton> options, uint8_t& current,
                       const ThemePalette& p, bool& changed) {
  if (options.empty()) return;
  const float z = ui_zoom();
  ImFont* font = kit_font(FontFamily::GeistMonoMedium, 12.5f);
  ImGui::PushID(id.data(), id.data() + id.size());
  // A button that would pass the widest the window can be starts a new line.
  const float room = room_to_widest();
  float used = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    const bool selected = options[i].value == current;
    ButtonLook look = framed(p);
    look.text = options[i].label;
    look.font = font;
    look.text_colour = selected ? p.text : p.muted;
    look.fill = selected ? p.accent_soft : p.transparent;
    look.min_size = ImVec2(0, 26);
    const float width = kit_button_size(look).x;
    // With room for 200 and buttons 80 wide, the second brings the line to 80 + 2 + 80 = 162 and
    // stays. The third would reach 244, so SameLine is skipped, ImGui starts a new line and the
    // count restarts at 80.
    if (i > 0 && used + 2 * z + width <= room) {
      ImGui::SameLine(0.0f, 2 * z);
      used += 2 * z;
    } else if (i > 0) {
      used = 0;
    }
    used += width;
    // All the buttons use the ID "option", so the index is what tells them apart, even when labels
    // repeat.
    ImGui::PushID(int(i));
    const Response r = kit_button(look, "option");
    ImGui::PopID();
    if (r.clicked && !selected) {
      current = options[i].value;
      changed = true;
    }
  }
  ImGui::PopID();
}

void icon_caption_row(std::optional<std::string_view> icon, Color32 colour, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  std::optional<IconImage> image;
  if (icon) image = lucide_icon(*icon, 10, colour);
  if (window->SkipItems) return;
  const float z = ui_zoom();
  ImFont* font = or_current(kit_font(FontFamily::Proportional, 11.5f));
  const ImVec2 size_text = text_size(font, text);
  // Without an icon the text starts at the left edge, with no gap kept for one.
  const float icon_w = image ? 10 * z + 5 * z : 0.0f;
  const float row = std::max(image ? 10 * z : 0.0f, size_text.y);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(icon_w + size_text.x, row);
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), 0)) return;
  const float mid = pos.y + row * 0.5f;
  if (image) draw_icon_at(window->DrawList, *image, ImVec2(pos.x, IM_ROUND(mid - 5 * z)), 10 * z);
  add_text(window->DrawList, font, ImVec2(pos.x + icon_w, IM_ROUND(mid - size_text.y * 0.5f)), colour, text);
}

}  // namespace quillmoor

namespace quillmoor {

// The arc's angle comes from ImGui's clock at 6 radians a second, about one turn a second. It asks
// for no repaint, so it turns only while frames are being drawn.
void busy_spinner(const ThemePalette& p, float radius) {
  const float z = ui_zoom();
  const float r = radius * z;
  const float h = std::max(ImGui::GetTextLineHeight(), 2 * r);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(2 * r + 2 * z, h));
  const ImVec2 c(pos.x + r + z, pos.y + h / 2);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Drawn 1.5 inside the radius to leave room for half of the 2.5 stroke: a radius of 8 at zoom 1
  // reaches out to 7.75. The sweep of 4.2 radians is about two thirds of a circle.
  list->PathArcTo(c, r - 1.5f * z, start, start + 4.2f, 24);
  list->PathStroke(to_u32(p.accent), 0, 2.5f * z);
}

// Call it right after the item it asks about. It answers on the press of the button, not the
// release.
bool item_clicked_through_menu(ImGuiMouseButton button) {
  // A modal window still blocks: ImGui keeps its content from hovering.
  return ImGui::IsMouseClicked(button) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
}

// Lets one click both dismiss an open menu and reach the item beneath it. It has to run after
// ImGui::NewFrame, which finds the hovered window and the clicks, and before the frame's items
// test for hovering.
void let_clicks_through_menus() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool left = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const bool right = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  if ((!left && !right) || g.OpenPopupStack.empty() || ImGui::GetTopMostPopupModal() != nullptr) return;
  ImGuiWindow* under = g.HoveredWindow;
  // A click inside a menu is the menu's own.
  if (under == nullptr || (under->RootWindow->Flags & ImGuiWindowFlags_Popup)) return;
  // What ImGui does with such a click at the end of the frame, done before
  // any item is drawn: the left button focuses the window under the pointer,
  // the right one leaves the focus to the window the menus opened from.
  if (left) {
    ImGui::FocusWindow(under);
    // The flag says whether focus returns to the window beneath the closed popups: not here, where
    // the clicked window has just taken it.
    ImGui::ClosePopupsOverWindow(under, false);
  } else {
    ImGui::ClosePopupsOverWindow(under, true);
  }
}

namespace {

// The padding a popup window takes when it begins; it stays pushed until
// the popup ends, as ImGui checks its stacks at the end of each window.
bool begin_padded(const std::function<bool()>& begin) {
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6 * z, 6 * z));
  // On success the padding stays pushed and end_menu pops it. On failure the caller has no menu to
  // end, so it is popped here at once.
  if (begin()) return true;
  ImGui::PopStyleVar();
  return false;
}

}  // namespace

// Belongs to the item drawn just before the call and opens on a right click there.
bool begin_context_menu(const char* id) {
  return begin_padded([id] { return ImGui::BeginPopupContextItem(id); });
}

// Shows the menu only after ImGui::OpenPopup was called with the same ID in the same ID scope.
bool begin_menu(const char* id) {
  return begin_padded([id] { return ImGui::BeginPopup(id); });
}

// Call it only after begin_menu or begin_context_menu returned true; otherwise both calls below
// would end things that were never begun.
void end_menu() {
  ImGui::EndPopup();
  ImGui::PopStyleVar();
}

}  // namespace quillmoor
