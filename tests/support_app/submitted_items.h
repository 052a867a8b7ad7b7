// Every item ImGui or the kit submits with an identifier, per window and per
// frame, seen through ImGui::ItemAdd (the test executables link with
// --wrap for it: ImGui 1.86 has no check of its own for two items sharing an
// identifier). Two interactive items of one window that share an identifier
// in one frame answer as one: only the first takes the clicks.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace qmtest {

struct SubmittedItem {
  ImGuiID id = 0;
  ImGuiWindow* window = nullptr;
  ImRect rect;        // as laid out
  ImRect clip;        // the window's clipping rectangle when it was added
  bool shown = false; // ItemAdd answered true: not clipped away
  bool disabled = false;
};

// The items the current context submitted in its latest frame (the one
// drawing, or the last one drawn), in order.
const std::vector<SubmittedItem>& submitted_items();

// One line per identifier that two or more items of one window submitted in
// the latest frame, for the windows whose root `wanted` accepts.
std::vector<std::string> shared_item_ids(const std::function<bool(const ImGuiWindow&)>& wanted);

}  // namespace qmtest
