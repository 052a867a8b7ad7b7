// The PDF viewer's key table over one frame's key presses.
#pragma once

#include <span>
#include <utility>

#include "pdf_viewer/pdf_viewer.h"
#include "viewers/viewer_keys.h"

namespace quillmoor {

PdfViewerKeys pdf_viewer_keys(std::span<const ViewerKeyPress> presses);

// (screen down, screen up).
std::pair<bool, bool> pdf_scroll_keys(std::span<const ViewerKeyPress> presses);

// Escape among the presses, whatever the modifiers.
bool pdf_escape_pressed(std::span<const ViewerKeyPress> presses);

}  // namespace quillmoor
