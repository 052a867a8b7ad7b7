// The main window's two splits dragged with the mouse through
// AppState::update: the sidebar's edge and the gap between the panes, each
// held within its range.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "headless_app.h"

namespace quillmoor {
namespace {

class FrameSplits : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    start_app();
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    kit_.frame([&] {
      app_->update(*gui_);
      if (ImGuiWindow* w = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(w);
    });
  }
  // Press at `from`, move to `to` over a few frames, release there.
  void drag(float from, float to) {
    const float y = 300;
    kit_.move_mouse(ImVec2(from, y));
    frame();
    kit_.press(true);
    frame();

    for (float x : {from + (to - from) * 0.5f, to, to}) {
      kit_.move_mouse(ImVec2(x, y));
      frame();
    }
    kit_.press(false);
    frame();
    kit_.move_mouse(ImVec2(-1000, -1000));
    frame();
  }
  DropRect pane(PaneSide side) const {
    const auto& rect = app_->pane_rects[side_index(side)];
    EXPECT_TRUE(rect.has_value());
    return rect.value_or(DropRect{});
  }
};

// The window is 900 wide; the sidebar's edge strip is its last 4 points, and
// the pointer holds the strip's middle.
TEST_F(FrameSplits, SidebarEdgeMovesWithinItsRange) {
  EXPECT_EQ(app_->sidebar_width, 224);
  const float left0 = pane(PaneSide::Left).min_x;
  struct Case {
    float to;
    float width;
  };
  float edge = 222;
  for (const Case& c : {Case{320, 322}, Case{2000, 480}, Case{50, 180}, Case{258, 260}}) {
    SCOPED_TRACE(c.to);
    drag(edge, c.to);
    EXPECT_FLOAT_EQ(app_->sidebar_width, c.width);
    EXPECT_FLOAT_EQ(pane(PaneSide::Left).min_x, left0 + c.width - 224);
    edge = c.width - 2;
  }
}

TEST_F(FrameSplits, PaneGapMovesWithinItsRange) {
  EXPECT_FALSE(app_->pane_split_width);
  const DropRect l = pane(PaneSide::Left), r = pane(PaneSide::Right);
  const float room = r.max_x - l.min_x;  // both panes and the gap between them
  const float gap = r.min_x - l.max_x;
  EXPECT_NEAR(l.max_x - l.min_x, (room - gap) / 2, 1);  // half each at first
  struct Case {
    float to;      // where the pointer lets go, relative to the left pane
    float left;    // the left pane's width then
  };
  const float hi = room - gap - 220;
  for (const Case& c : {Case{200 + gap / 2, 200 < 220 ? 220 : 200}, Case{300 + gap / 2, 300},
                        Case{room + 500, hi}, Case{-400, 220}}) {
    SCOPED_TRACE(c.to);
    const DropRect before = pane(PaneSide::Left);
    drag(before.max_x + gap / 2, l.min_x + c.to);
    const DropRect after_l = pane(PaneSide::Left), after_r = pane(PaneSide::Right);
    EXPECT_NEAR(after_l.max_x - after_l.min_x, c.left, 0.5);
    EXPECT_NEAR(after_r.min_x - after_l.max_x, gap, 0.5);  // the right pane takes the rest
    EXPECT_NEAR(after_r.max_x, r.max_x, 0.5);
  }
}

}  // namespace
}  // namespace quillmoor
