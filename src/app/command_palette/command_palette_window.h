// The command palette's floating window: the search field, the filtered rows
// under their section headers and the key help. It edits the working query
// and reports the row the user chose; it never runs anything itself.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chrome/command_palette.h"

namespace quillmoor {

struct CommandPaletteInput {
  ImVec2 area_min, area_max;  // the main window's area the window is anchored in
  std::string& query;         // the working copy; the search field edits it
  const std::vector<PaletteItem>& rows;  // already filtered
  std::string_view filter;    // trimmed, lower-cased: drives the label highlight
  size_t selected = 0;        // already clamped and stepped
  bool enter_pressed = false;  // a press of Enter is among this frame's input
};

// Tooling and tests: where the rows were drawn this frame (screen points).
struct CommandPaletteShown {
  std::vector<std::pair<ImVec2, ImVec2>> rows;  // index = row number
  bool search_active = false;
};

// "command_palette": sets `chosen` on Enter (when the field lost the focus
// this frame) or on a click of "palette_row<N>".
void command_palette_window(const CommandPaletteInput& in, std::optional<PaletteAction>& chosen,
                            CommandPaletteShown* shown = nullptr);

}  // namespace quillmoor
