// The bars below the panes share what the window leaves them: their own
// heights while the panes keep their rows, less (in proportion, scrolling)
// when not, and never so little that a bar's first row leaves the window.
#include <gtest/gtest.h>

#include "app/app_state/frame_layout.h"

namespace quillmoor {
namespace {

struct BarsCase {
  const char* what;
  BottomBars natural;
  float room, zoom;
  BottomBars fitted;
};

TEST(BottomBarsFit, TheBarsGiveWayToThePanesDownToTheirFirstRow) {
  const BarsCase cases[] = {
      {"nothing open", {}, 700, 1, {}},
      {"two copies, 1440 x 880 at 100 %", {184, 0, 0}, 786, 1, {184, 0, 0}},
      {"six queued, tall window: the full queue panel", {416, 0, 0}, 786, 1, {416, 0, 0}},
      {"two copies, 1440 x 880 at 200 %: one block", {368, 0, 0}, 656, 2, {200, 0, 0}},
      {"two copies, 760 x 480 at 100 %", {184, 0, 0}, 362, 1, {130, 0, 0}},
      {"every bar, shrunk in proportion", {200, 100, 100}, 432, 1, {100, 50, 50}},
      {"no room for the panes' rows: one block kept", {368, 0, 0}, 256, 2, {128, 0, 0}},
      {"a short window at 100 %", {184, 0, 0}, 250, 1, {100, 0, 0}},
      {"a small bar there keeps its own height", {78, 0, 0}, 250, 1, {78, 0, 0}},
  };
  for (const BarsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const BottomBars got = fit_bottom_bars(c.natural, c.room, c.zoom);
    EXPECT_FLOAT_EQ(got.ops, c.fitted.ops);
    EXPECT_FLOAT_EQ(got.video, c.fitted.video);
    EXPECT_FLOAT_EQ(got.journal, c.fitted.journal);
  }
}

}  // namespace
}  // namespace quillmoor
