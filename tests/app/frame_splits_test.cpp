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
    ImGui::GetIO().DisplaySize = ImVec2(1280, 700);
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

// The window is 1280 wide, room for the widest sidebar; the sidebar's edge
// strip is its last 4 points, and the pointer holds the strip's middle.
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

// A window too narrow for the sidebar and both panes at their least narrows
// the sidebar first, down to its own least, then folds it away; neither pane
// runs past the central area.
TEST_F(FrameSplits, ANarrowOrZoomedWindowNarrowsTheSidebarAndKeepsThePanesInside) {
  struct Case {
    float window;
    float zoom;
    float sidebar;  // points, as drawn (its edge strip included); 0 folded
  };
  for (const Case& c : {Case{1280, 1.0f, 224}, Case{660, 1.0f, 196}, Case{640, 1.0f, 0}, Case{760, 1.0f, 224},
                        Case{1440, 2.0f, 224}, Case{990, 1.5f, 196}, Case{760, 2.0f, 0}}) {
    SCOPED_TRACE(testing::Message() << c.window << " wide at " << c.zoom);
    kit_.install(Theme::Dark, 15, c.zoom);
    ImGui::GetIO().DisplaySize = ImVec2(c.window, 700);
    for (int i = 0; i < 3; ++i) frame();
    const DropRect l = pane(PaneSide::Left), r = pane(PaneSide::Right);
    EXPECT_NEAR(l.min_x, (c.sidebar + 8) * c.zoom, 1);
    EXPECT_NEAR(r.max_x, c.window - 8 * c.zoom, 1);
    EXPECT_NEAR(l.max_x - l.min_x, r.max_x - r.min_x, 1);  // half each
    EXPECT_FLOAT_EQ(app_->sidebar_width, 224);             // the user's width, kept for a wider window
    EXPECT_TRUE(app_->sidebar_visible);
  }
  // Dragged as far as it goes: as wide as leaves the panes their least.
  kit_.install(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(1440, 700);
  for (int i = 0; i < 3; ++i) frame();
  drag(224 * 2 - 4, 2000);
  EXPECT_FLOAT_EQ(app_->sidebar_width, 720 - 464);
  kit_.install(Theme::Dark, 15, 1.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 700);
  for (int i = 0; i < 3; ++i) frame();
  drag(256 - 2, 2000);
  EXPECT_FLOAT_EQ(app_->sidebar_width, 760 - 464);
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
