/*
 * Checks the zoom arithmetic on plain floats, then the zoom control drawn in a headless ImGui
 * context. The step functions and apply_zoom_action change the scale in place and return whether
 * it changed. The control only reports which action was clicked and leaves the scale to its
 * caller.
 */
#include <gtest/gtest.h>

#include "app/kit/zoom.h"
#include "kit_headless.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// One starting zoom with the value and the return expected from a single step each way.
struct StepCase {
  float from;
  float up;
  bool up_changed;
  float down;
  bool down_changed;
};

class ZoomSteps : public testing::TestWithParam<StepCase> {};

TEST_P(ZoomSteps, StepAndClamp) {
  const StepCase& c = GetParam();
  // Each direction gets its own copy, so the step down does not start from the result of the step
  // up.
  float up = c.from, down = c.from;
  EXPECT_EQ(ui_zoom_step_up(up), c.up_changed);
  EXPECT_FLOAT_EQ(up, c.up);
  EXPECT_EQ(ui_zoom_step_down(down), c.down_changed);
  EXPECT_FLOAT_EQ(down, c.down);
}

// From 1.2 the neighbours are 1.25 and 1.1. Outside the range both directions land on the nearest
// end, so stepping up from 3.0 gives 2.0 and still counts as a change. 1.0005 is treated as 1.0,
// so a step down gives 0.9, not 1.0.
INSTANTIATE_TEST_SUITE_P(Values, ZoomSteps,
                         testing::Values(StepCase{1.0f, 1.1f, true, 0.9f, true},
                                         StepCase{0.67f, 0.75f, true, 0.5f, true},
                                         StepCase{2.0f, 2.0f, false, 1.75f, true},
                                         StepCase{0.5f, 0.67f, true, 0.5f, false},
                                         StepCase{1.2f, 1.25f, true, 1.1f, true},       // between steps
                                         StepCase{3.0f, 2.0f, true, 2.0f, true},        // above the range
                                         StepCase{0.1f, 0.5f, true, 0.5f, true},        // below it
                                         StepCase{1.0005f, 1.1f, true, 0.9f, true}),  // within 0.001 of a step
    qmtest::case_names([](const StepCase& c) { return "from " + std::to_string(c.from); }));

TEST(Zoom, WalkingUpVisitsEveryStep) {
  float z = 0.5f;
  // Starts at 1 because z already stands on the first step.
  for (size_t i = 1; i < UI_ZOOM_STEPS.size(); ++i) {
    EXPECT_TRUE(ui_zoom_step_up(z));
    EXPECT_FLOAT_EQ(z, UI_ZOOM_STEPS[i]);
  }
  EXPECT_FALSE(ui_zoom_step_up(z));
}

TEST(Zoom, ActualSize) {
  // So close to 1.0 that it already counts as actual size, and nothing is reported as changed.
  float scale = 1.0005f;
  EXPECT_FALSE(apply_zoom_action(ZoomAction::ActualSize, scale));
  scale = 1.25f;
  EXPECT_TRUE(apply_zoom_action(ZoomAction::ActualSize, scale));
  EXPECT_FLOAT_EQ(scale, 1.0f);
  // None leaves the scale at 1.0, which the step up below starts from.
  EXPECT_FALSE(apply_zoom_action(ZoomAction::None, scale));
  EXPECT_TRUE(apply_zoom_action(ZoomAction::StepUp, scale));
  EXPECT_FLOAT_EQ(scale, 1.1f);
}

TEST(Zoom, PercentText) {
  EXPECT_EQ(zoom_percent_text(1.1f, Lang::En), "110%");
  EXPECT_EQ(zoom_percent_text(1.1f, Lang::Fr), "110\u00A0%");
  EXPECT_EQ(zoom_percent_text(0.67f, Lang::En), "67%");
}

// Each click takes two stages: a frame that measures the control and checks that the announced
// width is the drawn one, then the click at a fraction of that width. The action starts as None,
// so None coming back means no button reported a click.
class ZoomControl : public testing::Test {
 protected:
  // Clicks at `x` (a fraction of the control's width) and returns the report.
  ZoomAction click_at(float zoom, float fraction) {
    ImVec2 start;
    float width = 0;
    kit_.frame([&] {
      start = ImGui::GetCursorScreenPos();
      width = ui_zoom_buttons_width(zoom, Lang::En);
      ZoomAction ignored = ZoomAction::None;
      ui_zoom_buttons(zoom, p_, ignored, Lang::En);
      EXPECT_FLOAT_EQ(ImGui::GetItemRectMax().x - start.x, width);
    });
    ZoomAction action = ZoomAction::None;
    kit_.click(ImVec2(start.x + width * fraction, start.y + 10), [&] {
      ui_zoom_buttons(zoom, p_, action, Lang::En);
      return false;
    });
    return action;
  }
  qmtest::KitContext kit_;
  ThemePalette p_ = ThemePalette::for_dark_mode(true);
};

TEST_F(ZoomControl, ReportsTheButtonClickedLeftToRight) {
  EXPECT_EQ(click_at(1.0f, 0.05f), ZoomAction::StepDown);
  EXPECT_EQ(click_at(1.0f, 0.5f), ZoomAction::ActualSize);
  EXPECT_EQ(click_at(1.0f, 0.95f), ZoomAction::StepUp);
  // A fraction of 1.5 lies half a width past the right end, outside the control.
  EXPECT_EQ(click_at(1.0f, 1.5f), ZoomAction::None);
}

// At either end only the button that would leave the range goes dead; the opposite one still
// reports.
TEST_F(ZoomControl, EndsOfTheRangeDisableTheirButton) {
  EXPECT_EQ(click_at(2.0f, 0.95f), ZoomAction::None);
  EXPECT_EQ(click_at(2.0f, 0.05f), ZoomAction::StepDown);
  EXPECT_EQ(click_at(0.5f, 0.05f), ZoomAction::None);
  EXPECT_EQ(click_at(0.5f, 0.95f), ZoomAction::StepUp);
}

}  // namespace
}  // namespace quillmoor
