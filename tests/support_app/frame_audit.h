// What the last frame drew, read back from ImGui's windows and draw lists,
// judged as a user would see it: each window inside the display and never
// scrolling its title row away, nothing laid out where it cannot be scrolled
// to, no text cut without "…", no text drawn over another or over an icon.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

struct ImGuiWindow;

namespace qmtest {

// One glyph as drawn: its code point, the part left visible by clipping, and
// the sides clipping took from it (a glyph cut by its window's scrolling edge
// is left out of `cut`).
struct DrawnGlyph {
  ImWchar code = 0;
  ImVec2 min, max;
  bool cut = false;
  std::string cut_sides;  // "left ", "right "…: where clipping took a visible part
  int run = 0;  // glyphs of one drawn text share it
};

// The glyphs a window's own draw list holds, in drawing order.
std::vector<DrawnGlyph> drawn_glyphs(const ImGuiWindow& window);

// The texts of `glyphs` (one per run) as UTF-8.
std::vector<std::string> drawn_texts(const std::vector<DrawnGlyph>& glyphs);

// The faults of every window whose root window `wanted` accepts (tooltips
// and the test's own host window aside), each a line naming its window.
std::vector<std::string> audit_frame(const std::function<bool(const ImGuiWindow&)>& wanted);

}  // namespace qmtest
