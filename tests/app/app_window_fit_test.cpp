/*
 * Checks fit_window_to_monitor against a table of windows and monitors: each row is one run,
 * comparing the returned rectangle and both flags.
 */
#include <gtest/gtest.h>

#include "app/app_state/app_state_fit.h"

namespace quillmoor {
namespace {

struct FitCase {
  WindowRect now;
  float monitor_w, monitor_h;
  WindowRect want;
  bool resize, move;
};

class WindowFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(WindowFitTest, ShrinksAndMovesOnlyWhenNeeded) {
  const FitCase& c = GetParam();
  WindowFit fit = fit_window_to_monitor(c.now, c.monitor_w, c.monitor_h);
  EXPECT_FLOAT_EQ(fit.rect.x, c.want.x);
  EXPECT_FLOAT_EQ(fit.rect.y, c.want.y);
  EXPECT_FLOAT_EQ(fit.rect.w, c.want.w);
  EXPECT_FLOAT_EQ(fit.rect.h, c.want.h);
  EXPECT_EQ(fit.resize, c.resize);
  EXPECT_EQ(fit.move, c.move);
}

// The wanted rectangles stay 8 from the edges: 1280 x 800 leaves 1264 x 784, and an 800 wide
// window at x 900 moves to 1280 - 8 - 800 = 472. On 300 x 200 the size stops at 400 x 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFitTest,
    testing::Values(FitCase{{0, 0, 1440, 880}, 1280, 800, {8, 8, 1264, 784}, true, true},    // too large
                    FitCase{{100, 50, 800, 600}, 1280, 800, {100, 50, 800, 600}, false, false},  // inside
                    FitCase{{900, -20, 800, 600}, 1280, 800, {472, 8, 800, 600}, false, true},   // partly off
                    FitCase{{0, 0, 500, 400}, 300, 200, {8, 8, 400, 300}, true, true}));          // tiny monitor

}  // namespace
}  // namespace quillmoor
