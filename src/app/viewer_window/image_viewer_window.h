// The body of an image viewer's window: toolbar, image area and the
// information panel, drawn into the current ImGui window's `area` (screen
// pixels). Returns what the window should ask of the application.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>

#include "app/kit/transfers_controls.h"
#include "viewers/image_viewer.h"
#include "viewers/viewer_keys.h"
#include "viewers/viewer_windows.h"

namespace quillmoor {

std::optional<ViewerAction> show_image_viewer_window(ImageViewer& viewer, ImVec2 min, ImVec2 max, bool keys_active,
                                                     std::span<const ViewerKeyPress> presses,
                                                     ShownControls* shown = nullptr);

}  // namespace quillmoor

#include "app/viewer_window/viewer_host.h"

namespace quillmoor {

// The image viewer's body for the host.
ViewerBody image_viewer_body();

}  // namespace quillmoor
