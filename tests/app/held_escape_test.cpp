// A held Escape through AppState headless: its auto-repeats count as presses
// for the pane when the pane had the keys at its press, and stay with what it
// closed (the quick preview, the command palette) otherwise.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "temp_dir.h"
#include "test_keys.h"

namespace quillmoor {
namespace {

class HeldEscape : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/a.txt", "alpha");
    qmtest::write_file(root() / "left/b.txt", "beta");
    start_app();
  }
  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] {
      app_->update(*gui_);
      if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
    });
    gui_->input = FrameInput{};
  }
  Tab& left() { return app_->active_tab(PaneSide::Left); }
  void select_a() {
    cursor_on("a.txt");
    left().selection.insert(left().entries[left().cursor].path);
  }
  void escape_repeats() {
    for (int i = 0; i < 3; ++i) frame({{Key::Escape, {}, true}});
  }
};

TEST_F(HeldEscape, ThatClosedTheQuickPreviewLeavesTheSelectionBehindIt) {
  select_a();
  frame({{Key::F3, {}}});
  ASSERT_TRUE(app_->quick_preview);
  frame({{Key::Escape, {}}});
  EXPECT_FALSE(app_->quick_preview);
  escape_repeats();
  EXPECT_EQ(left().selection.size(), 1u);
}

TEST_F(HeldEscape, ThatClosedThePaletteLeavesTheSelectionBehindIt) {
  select_a();
  frame({{Key::K, {.ctrl = true}}});
  ASSERT_TRUE(app_->palette_query);
  frame({{Key::Escape, {}}});
  EXPECT_FALSE(app_->palette_query);
  escape_repeats();
  EXPECT_EQ(left().selection.size(), 1u);
}

// Pressed over the pane, its repeats are presses of the pane's Escape.
TEST_F(HeldEscape, PressedOverThePaneEveryRepeatClearsAgain) {
  select_a();
  frame({{Key::Escape, {}}});
  EXPECT_TRUE(left().selection.empty());
  select_a();
  left().filter = "a";
  left().filter_active = true;
  frame({{Key::Escape, {}, true}});
  EXPECT_TRUE(left().selection.empty());
  EXPECT_TRUE(left().filter.empty());
  EXPECT_FALSE(left().filter_active);
}

}  // namespace
}  // namespace quillmoor
