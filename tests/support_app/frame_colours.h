// What the last frame drew, read for its colours and its lists: each text
// against what it is drawn on (the fills beneath it, its window's and its
// parents', blended in drawing order), and each scrolling part's height.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ImGuiWindow;

namespace qmtest {

// Contrast ratio of two colours (1 to 21), from their relative luminance.
float contrast_ratio(unsigned rgba_a, unsigned rgba_b);

// One line per text of the windows whose root `wanted` accepts (tooltips and
// menus included) drawn at less than `least` contrast on what lies beneath
// (a disabled control's text aside). 2.5 to 1 is about where a text stops
// standing out from its ground at a glance; the bright status colours of the
// light theme (its warning, #C98A00 on #F7F5F0) are at 2.7.
std::vector<std::string> unreadable_texts(const std::function<bool(const ImGuiWindow&)>& wanted, float least = 2.5f);

// One line per scrolling part (a child window, a table that scrolls) of
// those windows that shows less than three lines of what it holds (all of
// it when it holds less) in the view its parents leave it.
std::vector<std::string> lists_without_height(const std::function<bool(const ImGuiWindow&)>& wanted);

}  // namespace qmtest
