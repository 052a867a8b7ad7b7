// The pane toolbar at large zooms and narrow panes: every button can be
// clicked, whole in the row or from the overflow menu at its end.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <map>
#include <set>

#include "chrome/toolbar_buttons.h"
#include "pane_scene.h"

namespace quillmoor {
namespace {

struct ToolbarCase {
  float zoom;
  float pane_width;
};

class PaneToolbarFit : public testing::TestWithParam<ToolbarCase>, protected PaneScene {
 protected:
  void SetUp() override {
    open_work();
    // History both ways, so that Back and Forward can be clicked.
    pane->active_tab().back.push_back(dir.path());
    pane->active_tab().forward.push_back(dir.path());
    kit.install(Theme::Dark, 15, GetParam().zoom);
    ImGui::GetIO().DisplaySize = ImVec2(GetParam().pane_width + 300, 700);
    for (int i = 0; i < 3; ++i) frame();
  }
  std::optional<ToolbarButton> frame() {
    std::optional<ToolbarButton> clicked;
    kit.frame([&] { clicked = draw_now(ImVec2(GetParam().pane_width, 500)).toolbar; });
    return clicked;
  }
  std::optional<ToolbarButton> click(ImVec2 at) {
    std::optional<ToolbarButton> got;
    kit.move_mouse(at);
    kit.press(false);
    frame();
    kit.press(true);
    if (auto b = frame()) got = b;
    kit.press(false);
    if (auto b = frame()) got = b;
    kit.move_mouse(ImVec2(-100, -100));
    frame();
    return got;
  }
  bool menu_open() { return GImGui->OpenPopupStack.Size > 0; }
  void close_menu() {
    kit.frame([&] {
      if (menu_open()) ImGui::ClosePopupToLevel(0, false);
    });
  }

};

TEST_P(PaneToolbarFit, EveryButtonCanBeClicked) {
  const float z = GetParam().zoom, w = GetParam().pane_width;
  // The row lies below the tab strip; find it from Refresh, the fourth button.
  std::optional<float> row_y;
  for (float y = 0; y < 140 * z && !row_y; y += 3)
    for (float x = 6 * z; x < 200 * z && !row_y; x += 4 * z)
      if (click(ImVec2(x, y)) == ToolbarButton::Refresh) row_y = y;
  close_menu();
  ASSERT_TRUE(row_y) << "no Refresh button found";

  // Along the row: the x range each button answers over; the overflow button.
  std::map<ToolbarButton, std::pair<float, float>> spans;
  std::optional<float> more_x;
  for (float x = 0; x < w + 40; x += 2) {
    auto b = click(ImVec2(x, *row_y));
    if (b) {
      auto [it, fresh] = spans.try_emplace(*b, x, x);
      it->second.second = x;
    }
    if (menu_open()) {
      if (!more_x) more_x = x;
      close_menu();
    }
  }
  for (const auto& [b, span] : spans) {
    EXPECT_LE(span.second, w) << "button " << int(b) << " answers beyond the pane";
    EXPECT_GE(span.second - span.first, 20 * z) << "button " << int(b) << " is cut";
  }

  // The rest from the menu, one item at a time.
  std::set<ToolbarButton> from_menu;
  if (more_x) {
    click(ImVec2(*more_x, *row_y));
    ASSERT_TRUE(menu_open());
    ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    const ImRect r = menu->Rect();
    close_menu();
    for (float y = r.Min.y + 2; y < r.Max.y; y += 4) {
      click(ImVec2(*more_x, *row_y));
      if (auto b = click(ImVec2(r.GetCenter().x, y))) from_menu.insert(*b);
      close_menu();
    }
  }
  for (const PaneToolbarButton& b : pane_toolbar_buttons())
    EXPECT_TRUE(spans.contains(b.button) || from_menu.contains(b.button))
        << "button " << int(b.button) << " cannot be reached at " << w << " px, " << z * 100 << "%";
}

INSTANTIATE_TEST_SUITE_P(Zooms, PaneToolbarFit,
                         testing::Values(ToolbarCase{1.0f, 600}, ToolbarCase{1.0f, 300}, ToolbarCase{1.5f, 420},
                                         ToolbarCase{1.5f, 560}, ToolbarCase{2.0f, 700}),
                         [](const testing::TestParamInfo<ToolbarCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quillmoor
