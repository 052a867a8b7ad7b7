#include "app/kit/scroll_body.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/kit/window_fit.h"
#include "app/kit/window_showing.h"

namespace quillmoor {

namespace {
// Last frame's measures, kept in the window's own storage.
ImGuiID content_w(ImGuiID key) { return key + 1; }
ImGuiID content_h(ImGuiID key) { return key + 2; }
ImGuiID footer_h(ImGuiID key) { return key + 3; }
bool changed(float before, float now) { return std::fabs(before - now) > 0.5f; }

// The tallest the window can be: its own height, or for a window sized to
// its content the main window less the margin floating windows keep.
float window_height_limit(const ImGuiWindow* w) {
  if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) return w->Size.y;
  return std::max(ImGui::GetIO().DisplaySize.y - 16 * ui_zoom(), 120.0f);
}
}  // namespace

ScrollBody::ScrollBody(const char* id, float most, ImGuiWindowFlags flags, bool fill_width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  key_ = ImGui::GetID(id);
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float footer = kept->GetFloat(footer_h(key_), ImGui::GetFrameHeightWithSpacing() + 12 * ui_zoom());
  const float top = ImGui::GetCursorScreenPos().y - w->Pos.y;
  const float room_left =
      std::max(window_height_limit(w) - top - footer - style.ItemSpacing.y - w->WindowPadding.y - 1, 40.0f);
  const float room = most > 0 ? std::min(most, room_left) : room_left;
  ImVec2 size(0, room);
  if (w->Flags & ImGuiWindowFlags_AlwaysAutoResize) {
    const float want_h = kept->GetFloat(content_h(key_), room);
    size.y = std::min(want_h, room);
    const float want_w = kept->GetFloat(content_w(key_), 0);
    // As wide as what it holds, or as the rows above it (the title row)
    // when they are wider; never wider than a floating window's content may
    // be (the window would outgrow the main window and be cut). Never the
    // room the window has, nor its footer's width: the one is its width of
    // the frame before, which the body itself made, and a footer row aligned
    // to the body's end is as wide as the body; the window could never
    // narrow again.
    const float above = w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
    if (want_w > 0 && !fill_width)
      size.x = std::min(std::max(want_w + (want_h > room ? style.ScrollbarSize : 0), above), most_content_width());
  }
  ImGui::BeginChild(id, size, false, flags);
}

void ScrollBody::footer() {
  if (!in_body_) return;
  in_body_ = false;
  ImGuiWindow* body = ImGui::GetCurrentWindow();
  const float w = body->DC.CursorMaxPos.x - body->DC.CursorStartPos.x;
  const float h = body->DC.CursorMaxPos.y - body->DC.CursorStartPos.y;
  ImGui::EndChild();
  ImGuiStorage* kept = ImGui::GetStateStorage();
  if (changed(kept->GetFloat(content_w(key_), -1), w) || changed(kept->GetFloat(content_h(key_), -1), h))
    note_layout_settling();
  kept->SetFloat(content_w(key_), w);
  kept->SetFloat(content_h(key_), h);
  footer_top_ = ImGui::GetCursorScreenPos().y;
  width_ = ImGui::GetItemRectSize().x;
  // The footer's own width is measured from here (see the destructor).
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  max_x_before_footer_ = window->DC.CursorMaxPos.x;
  window->DC.CursorMaxPos.x = window->DC.CursorStartPos.x;
}

ScrollBody::~ScrollBody() {
  footer();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const float footer = std::max(w->DC.CursorMaxPos.y - footer_top_, 0.0f);
  if (changed(kept->GetFloat(footer_h(key_), -1), footer)) note_layout_settling();
  kept->SetFloat(footer_h(key_), footer);
  w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, max_x_before_footer_);
}

}  // namespace quillmoor
