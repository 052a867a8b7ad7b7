// A text cut to a width in the current font: what does not fit is replaced
// by "…", so a cut name never passes for a whole one.
#pragma once

#include <string>
#include <vector>

struct ImFont;

namespace quillmoor {

struct FittedText {
  std::string text;
  bool cut = false;  // show the whole text in a tooltip
};

// `text` whole when it fits `width`, else its longest start (whole UTF-8
// characters) that fits followed by "…".
FittedText fit_text(const std::string& text, float width);
// The same in `font` drawn at `size`.
FittedText fit_text(const std::string& text, float width, ImFont* font, float size);

// `text` in lines no wider than `width`, each broken after a space or a "/"
// where one fits, else between characters.
std::vector<std::string> wrap_text(const std::string& text, float width);

// The whole text in the tooltip (after what it already shows, such as a
// preview) when `fitted` was cut and its item is hovered with no popup open.
void tooltip_when_cut(const FittedText& fitted, const std::string& whole, bool hovered);

// Draws `text` cut to the room left on the line (or `width` when given), with
// the whole text in a tooltip when it was cut: a table cell, a footer line.
void fitted_text(const std::string& text, float width = 0);

// The rest of a line in a window sized to its content (a path in a dialog):
// the window grows for it up to the widest a floating window may be, past
// that it is cut with "…", the whole in a tooltip.
void fitted_line(const std::string& text);

}  // namespace quillmoor
