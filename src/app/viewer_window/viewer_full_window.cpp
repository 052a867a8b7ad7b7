/*
 * Wraps a viewer's content in one ImGui window that covers the display; the styles pushed at the
 * beginning last until the matching end call.
 */
#include "app/viewer_window/viewer_full_window.h"

#include <imgui.h>

namespace quillmoor {

bool begin_viewer_full_window() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  return ImGui::Begin("viewer", nullptr,
                      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
}

// The count matches the three pushes in begin_viewer_full_window and must change with them.
void end_viewer_full_window() {
  ImGui::End();
  ImGui::PopStyleVar(3);
}

}  // namespace quillmoor
