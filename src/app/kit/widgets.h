// The shared widgets of every window: dialog buttons, icon buttons, toolbar
// pieces, dialog headers, menu rows, option rows and captions. Each draws into
// the current ImGui window at the cursor and returns what the caller needs.
// Sizes are logical units (times the zoom); colours come from the palette.
// Single widgets are one layout item: callers put ImGui::SameLine() between
// the items of a row.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/kit/theme.h"

namespace quillmoor {

// ImGui's answer for one widget. `clicked` is a primary click or a keyboard
// activation of the focused widget.
struct Response {
  bool clicked = false;
  bool hovered = false;
  bool held = false;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
};

// The look of one kit button; every widget below is built on it.
struct ButtonLook {
  std::string_view icon;       // Lucide name, empty for none
  float icon_size = 14;
  Color32 icon_tint;
  std::string_view text;       // "##suffix" is part of the identifier only
  ImFont* font = nullptr;      // nullptr: the Button text style
  Color32 text_colour;
  Color32 fill;
  bool frame = true;           // fill and outline; frameless buttons show a hover fill only
  Color32 outline;             // idle outline
  Color32 outline_active;      // hovered or pressed outline
  float rounding = 4;
  ImVec2 min_size{0, 0};
  float icon_gap = 4;
};
// `id` names the button in the current ID scope (empty: the text, else the icon).
Response kit_button(const ButtonLook& look, std::string_view id = {});
// The size kit_button gives `look` (to place a button against a right edge).
ImVec2 kit_button_size(const ButtonLook& look);

Response accent_button(const ThemePalette& p, std::optional<std::string_view> icon, std::string_view text);
Response danger_button(const ThemePalette& p, std::optional<std::string_view> icon, std::string_view text);
Response secondary_button(const ThemePalette& p, std::string_view text);
// The same with an icon before the text, tinted as the text.
Response secondary_button(const ThemePalette& p, std::string_view icon, std::string_view text);
Response icon_button(const ThemePalette& p, std::string_view icon);
// The same with the icon at `icon_size` in `tint`, at least `min_side` square.
Response icon_button(const ThemePalette& p, std::string_view icon, float icon_size, Color32 tint, float min_side);
// Their widths in pixels, for rows that measure before they draw.
float icon_button_width();
float icon_button_width(float icon_size, float min_side);
float accent_button_width(std::optional<std::string_view> icon, std::string_view text);
float secondary_button_width(std::string_view text);
Response toolbar_icon_text_button(Color32 fill, Color32 tint, std::string_view icon, std::string_view text);

// 4 units of space, a 1 x 18 `border` bar, 4 units of space.
void toolbar_separator(const ThemePalette& p);

// A vertical grab strip of `size` at the cursor, filled with `fill`, lit with
// a `grab` line while hovered. While the user drags it: how far the pointer is
// right of screen x `from` (the left side of the panel the strip resizes).
std::optional<float> edge_strip(const char* id, ImVec2 size, float from, Color32 fill, Color32 grab);

// Icon, title and a close button, then a separator line. True in the frame in
// which the close button was clicked: every caller gives it an effect.
[[nodiscard]] bool dialog_header(const ThemePalette& p, std::string_view icon, Color32 icon_colour, std::string_view title);

// The optional coloured message line at the end of a dialog, wrapped at
// `wrap_width` (0: at the window's right end).
void dialog_message_label(Color32 colour, std::string_view text, float wrap_width = 0);

// One row of a menu: icon, label and an optional key hint at the right end;
// the whole row, as wide as the menu, is one clickable widget.
Response menu_item_row(const ThemePalette& p, std::string_view icon, std::string_view label,
                       std::optional<std::string_view> key_hint = std::nullopt);

struct OptionButton {
  uint8_t value;
  std::string_view label;
};
// A row of buttons for a small exclusive choice, named `id` in the current
// ID scope (every row of a window has its own). A click on another option
// sets `current` and `changed`.
void option_button_row(std::string_view id, std::span<const OptionButton> options, uint8_t& current,
                       const ThemePalette& p, bool& changed);

// A check box whose label wraps where the window can grow no wider, so a long label is never cut nor widens a window past
// the main window. A click on the label ticks it as one on the box does.
bool wrapped_checkbox(const char* label, bool* value);

// A turning arc of `radius` in the accent colour, as tall as a text line.
void busy_spinner(const ThemePalette& p, float radius = 7);

// A small status line: optional icon at 10 and the text at 11.5, both in `colour`.
void icon_caption_row(std::optional<std::string_view> icon, Color32 colour, std::string_view text);

// A click of `button` on the last item, counting the click that closes an
// open menu: ImGui swallows that one, while a click elsewhere must both
// close the menu and act where it lands (a right click on another row
// selects it as its own menu opens).
bool item_clicked_through_menu(ImGuiMouseButton button);

// Called once a frame before the first window: a click outside every open
// menu closes the menus at once, so that the same click also reaches the
// button, row or field under the pointer (ImGui would otherwise only close
// the menus with it). A modal window keeps what it blocks blocked.
void let_clicks_through_menus();

// Menus keep a margin of 6 on all four sides wherever they open (the panel
// they open from may pad its own content otherwise). When one returns true,
// end the menu with end_menu().
bool begin_context_menu(const char* id);
bool begin_menu(const char* id);
void end_menu();

}  // namespace quillmoor
