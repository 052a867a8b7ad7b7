// The body of a PDF viewer's window: the header row with the toolbar, then
// the opening, password, failure or page view below it.
#pragma once

#include <optional>

#include "app/viewer_window/viewer_host.h"
#include "pdf_viewer/pdf_viewer.h"

namespace quillmoor {

std::optional<ViewerAction> show_pdf_viewer_window(PdfViewer& viewer, const ViewerBodyInputs& in);

// The PDF viewer's body for the host.
ViewerBody pdf_viewer_body();

}  // namespace quillmoor
