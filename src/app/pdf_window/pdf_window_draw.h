// What the PDF viewer window draws: toolbar, page view and password prompt (show_pdf_viewer_window).
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "app/kit/theme.h"
#include "app/viewer_window/viewer_host.h"
#include "pdf_viewer/pdf_viewer.h"

namespace quillmoor {

// The header row across the top of [min.x, max.x]; returns its bottom edge.
// `window_has_keyboard`: the system gives the viewer window the keyboard; a
// field of a window without it does not count as focused.
float pdf_header_row(PdfViewer& v, const ThemePalette& p, ImVec2 min, ImVec2 max, std::optional<ViewerAction>& action,
                     ShownControls* shown = nullptr, bool window_has_keyboard = true);

// The page area in the Ready state over [min, max].
void pdf_page_area(PdfViewer& v, ImVec2 min, ImVec2 max, bool keys_active, const ViewerBodyInputs& in);

// The prompt of a protected document; the password to try, when submitted.
std::optional<std::string> pdf_password_prompt(const ThemePalette& p, bool wrong_password, std::string& password);

// The frame's zoom factor from Ctrl + wheel; 1 when there is none.
float input_zoom_delta();

Color32 pdf_backdrop_colour(bool dark);

}  // namespace quillmoor
