// The Convert / resize dialog, drawn for one frame in the current ImGui
// context (the main window's or a viewer window's).
#pragma once

#include <imgui.h>

#include <string>

#include "app/kit/theme.h"
#include "convert/convert_dialog.h"

namespace quillmoor {

struct ConvertDialogFrame {
  ConvertDialogResult result = convert_dialog_result::StillOpen{};
  bool browse_requested = false;  // "Browse...": the caller runs the folder picker
};

// Tooling and tests: what the frame drew.
struct ConvertDialogShown {
  ImVec2 convert_min, convert_max;
  ImVec2 cancel_min, cancel_max;
  bool convert_enabled = false;
  bool quality_enabled = false;
  bool size_values_shown = false;
  bool webp_note_shown = false;
  std::string subtitle, preview, convert_label;
};

ConvertDialogFrame image_convert_dialog_window(ConvertDialogState& state, const ThemePalette& p, bool escape_pressed,
                                               ConvertDialogShown* shown = nullptr);

// The folder picker's title.
std::string convert_folder_picker_title();

}  // namespace quillmoor
