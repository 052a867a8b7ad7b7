// The framework's own items that show names, with the text drawn as names
// are drawn everywhere (shaped, in visual order): a window's title in its
// title bar, a selectable row, a tooltip.
#pragma once

#include <imgui.h>

#include <string_view>

namespace quillmoor {

// As ImGui::Begin with the window identified by `id` alone (the title may
// change without making another window) and `title` drawn in the title bar.
bool kit_begin_window(std::string_view title, const char* id, bool* open = nullptr, ImGuiWindowFlags flags = 0);

// As ImGui::Selectable(label) with `id` naming it in the current ID scope.
bool kit_selectable(std::string_view label, const char* id, bool selected = false, ImGuiSelectableFlags flags = 0,
                    ImVec2 size = ImVec2(0, 0));

// As ImGui::SetTooltip("%s", text), one line per line of `text`.
void kit_tooltip(std::string_view text);

}  // namespace quillmoor
