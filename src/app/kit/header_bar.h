// The header bar of a viewer window: a panel across the top holding an icon,
// the file's name and a muted detail (a counter, a size) on the left of its
// first row, and the window's controls (BarRows) after them.
#pragma once

#include <imgui.h>

#include <string>

#include "app/kit/bar_rows.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"

namespace quillmoor {

// A text of a bar, on the line of its buttons.
void bar_label(FontFamily font, float size, Color32 colour, const std::string& text);

struct HeaderTitle {
  std::string icon;    // Lucide name, drawn in the accent colour
  std::string name;    // cut to the room the controls leave
  std::string detail;  // muted, after the name; may be empty
};

// The rows' layout over [min, max]: the title keeps the room of a short name
// on the first row; controls that do not fit beside it go on rows below.
BarRowsLayout header_bar_layout(ImVec2 min, ImVec2 max, const HeaderTitle& title);
// Fills the panel for the rows `bar` takes and draws the title; returns the
// name as drawn (cut or not) and whether it is hovered. Returns the bottom
// edge in `bottom`.
struct DrawnTitle {
  FittedText name;
  bool hovered = false;
  float bottom = 0;
};
DrawnTitle draw_header_title(const BarRows& bar, ImVec2 min, ImVec2 max, const HeaderTitle& title,
                             const ThemePalette& p);

}  // namespace quillmoor
