// Clicks on the tab strip: a tab other than the current one answers over its
// whole rectangle, its margins included, while its pin keeps its own clicks.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pane_scene.h"

namespace quillmoor {
namespace {

class TabStripClicks : public testing::Test, protected PaneScene {
 protected:
  void SetUp() override {
    open_work();
    pane->duplicate_tab();
    pane->tabs[1].pinned = true;  // a pinned other tab shows its pin
    pane->active = 0;
    kit.install(Theme::Dark, 15, 1.0f);
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
    for (int i = 0; i < 3; ++i) frame();
  }
  TabStripReport frame() {
    TabStripReport got;
    kit.frame([&] { got = draw_now(ImVec2(800, 500)).tabs; });
    return got;
  }
  // Everything the strip reported over the press and the release.
  TabStripReport click(ImVec2 at) {
    TabStripReport got;
    auto merge = [&](const TabStripReport& r) {
      if (r.tab_to_activate) got.tab_to_activate = r.tab_to_activate;
      if (r.pin_toggle) got.pin_toggle = r.pin_toggle;
      if (r.tab_to_close) got.tab_to_close = r.tab_to_close;
      got.new_tab |= r.new_tab;
      got.side_clicked |= r.side_clicked;
    };
    kit.move_mouse(at);
    kit.press(false);
    merge(frame());
    kit.press(true);
    merge(frame());
    kit.press(false);
    merge(frame());
    kit.move_mouse(ImVec2(-100, -100));
    frame();
    return got;
  }

};

TEST_F(TabStripClicks, TheOtherTabAnswersOverItsWholeRectangleAndItsPinOverItsOwn) {
  std::vector<float> activates, pins;
  for (float x = 0; x < 600; x += 1) {
    const TabStripReport r = click(ImVec2(x, 23));  // mid-height of the strip, through the pin
    if (r.pin_toggle == 1u) pins.push_back(x);
    if (r.tab_to_activate == 1u) {
      activates.push_back(x);
      EXPECT_TRUE(r.side_clicked) << x;
    }
    EXPECT_NE(r.tab_to_activate, std::optional<size_t>(0)) << "the current tab is activated again at " << x;
  }
  ASSERT_FALSE(pins.empty());
  ASSERT_FALSE(activates.empty());
  // The margin left of the pin belongs to the tab: 10 px of it.
  EXPECT_GE(pins.front() - activates.front(), 9) << "first activating x " << activates.front();
  // From its left edge to its right edge every point but the pin's activates.
  for (float x = activates.front(); x <= activates.back(); x += 1) {
    const bool on_pin = x >= pins.front() && x <= pins.back();
    const bool activated = std::find(activates.begin(), activates.end(), x) != activates.end();
    EXPECT_NE(on_pin, activated) << "at " << x;
  }
  // A pin click never activates the tab.
  for (float x : pins) EXPECT_EQ(std::find(activates.begin(), activates.end(), x), activates.end()) << x;
}

TEST_F(TabStripClicks, TheNewTabButtonFollowsTheLastTabWithNoSpaceBetween) {
  float last_tab_right = -1;
  for (float x = 0; x < 600; x += 1)
    if (click(ImVec2(x, 23)).tab_to_activate == 1u) last_tab_right = x;
  ASSERT_GT(last_tab_right, 0) << "the last tab never answered";
  // The strip puts no space between its items: the button starts where the tab ends.
  const TabStripReport next = click(ImVec2(last_tab_right + 1, 23));
  EXPECT_TRUE(next.new_tab) << "nothing answers right of the last tab at " << last_tab_right + 1;
  EXPECT_TRUE(next.side_clicked);
}

}  // namespace
}  // namespace quillmoor
