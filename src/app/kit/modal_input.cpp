/*
 * Confines input to modal windows by editing ImGui's internal state. Windows mark themselves while
 * drawn; keep_input_in_modal_windows, meant to run once a frame, turns those marks into the list
 * that the other functions read. A modal window must therefore be marked in every frame it is
 * shown, and counts from the next such call.
 */
#include "app/kit/modal_input.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace quillmoor {

namespace {

struct ModalWindows {
  std::vector<ImGuiID> shown_before, shown_now;  // root window ids
};

std::unordered_map<ImGuiContext*, ModalWindows>& per_context() {
  static std::unordered_map<ImGuiContext*, ModalWindows> map;
  return map;
}

// A modal window itself, or a popup (a menu, a combo's list) it opened:
// while a modal window is up nothing behind it can open one.
bool reaches(const ModalWindows& m, const ImGuiWindow* w) {
  if (!w) return false;
  const ImGuiWindow* root = w->RootWindow;
  if (std::find(m.shown_before.begin(), m.shown_before.end(), root->ID) != m.shown_before.end()) return true;
  return (root->Flags & ImGuiWindowFlags_Popup) != 0;
}

}  // namespace

void mark_modal_window() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || !ctx->CurrentWindow) return;
  per_context()[ctx].shown_now.push_back(ctx->CurrentWindow->RootWindow->ID);
}

void keep_input_in_modal_windows() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  ModalWindows& m = per_context()[ctx];
  // A window not marked since the last call drops out here, which gives input back once the last
  // modal window is gone.
  m.shown_before = std::move(m.shown_now);
  m.shown_now.clear();
  if (m.shown_before.empty()) return;
  ImGuiContext& g = *ctx;
  if (!reaches(m, g.HoveredWindow)) {
    g.HoveredWindow = nullptr;
    g.HoveredWindowUnderMovingWindow = nullptr;
  }
  if (g.ActiveId != 0 && !reaches(m, g.ActiveIdWindow)) ImGui::ClearActiveID();
  if (g.MovingWindow && !reaches(m, g.MovingWindow)) g.MovingWindow = nullptr;
  // Focus also returns when no window has it; the window marked last wins.
  if (!reaches(m, g.NavWindow))
    if (ImGuiWindow* modal = ImGui::FindWindowByID(m.shown_before.back())) ImGui::FocusWindow(modal);
}

bool escape_closes_this_window() {
  const ImGuiIO& io = ImGui::GetIO();
  // A text field being edited or a modal window has first claim on Escape.
  if (io.WantTextInput || modal_window_shown()) return false;
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return false;
  const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  // No key repeat, so holding Escape counts once.
  return escape >= 0 && ImGui::IsKeyPressed(escape, false);
}

bool escape_closes_open_popup(bool escape_pressed) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!escape_pressed || g.OpenPopupStack.Size == 0) return false;
  // Closes just the topmost popup: with three open, level 2 goes and two stay.
  ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
  return true;
}

const ImGuiWindow* window_owning(const ImGuiWindow* w) {
  // Climbs from children and popups to the first window that is neither, or that has no parent.
  while (w && w->ParentWindow && (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup)))
    w = w->ParentWindow;
  return w;
}

bool modal_window_shown() {
  // Uses find, so that asking does not create an entry for the context.
  auto it = per_context().find(ImGui::GetCurrentContext());
  return it != per_context().end() && !it->second.shown_before.empty();
}

// Otherwise a new context at the same address would inherit the old window ids.
void forget_modal_windows(ImGuiContext* ctx) { per_context().erase(ctx); }

}  // namespace quillmoor
