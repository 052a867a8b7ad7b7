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
      {"two copies, 1440 x 880 at 100 %", {184, 0, 0, 100}, 786, 1, {184, 0, 0}},
      {"six queued, tall window: the full queue panel", {416, 0, 0, 136}, 786, 1, {416, 0, 0}},
      {"two copies, 1440 x 880 at 200 %: one block", {368, 0, 0, 200}, 656, 2, {200, 0, 0}},
      {"two copies, 760 x 480 at 100 %", {184, 0, 0, 100}, 362, 1, {130, 0, 0}},
      {"every bar, shrunk in proportion", {200, 100, 100, 100}, 432, 1, {100, 50, 50}},
      {"no room for the panes' rows: one block kept", {368, 0, 0, 200}, 256, 2, {128, 0, 0}},
      {"a short window at 100 %", {184, 0, 0, 100}, 250, 1, {100, 0, 0}},
      {"a small bar there keeps its own height", {78, 0, 0, 78}, 250, 1, {78, 0, 0}},
  };
  for (const BarsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const BottomBars got = fit_bottom_bars(c.natural, c.room, c.zoom);
    EXPECT_FLOAT_EQ(got.ops, c.fitted.ops);
    EXPECT_FLOAT_EQ(got.video, c.fitted.video);
    EXPECT_FLOAT_EQ(got.journal, c.fitted.journal);
  }
}

// Between the session bar and the status bar, a window too short for the
// panes' first row and the bars' first block is laid out at that least and
// scrolls.
TEST(BottomBarsFit, ABodyTooShortForItsLeastScrollsToIt) {
  struct BodyCase {
    const char* what;
    float shown;
    BottomBars natural;
    float gaps, zoom, laid_out;
    float first_row = 24;  // a row of the details table
  };
  const BodyCase cases[] = {
      {"1440 x 880 at 100 %", 786, {}, 0, 1, 786},
      {"760 x 480 at 100 %, two copies", 362, {184, 0, 0, 100}, 4, 1, 362},
      {"760 x 480 at 150 %: the panes' first row fits", 330, {}, 0, 1.5f, 330},
      {"760 x 480 at 200 %: it does not", 284, {}, 0, 2, 368},
      {"760 x 480 at 200 %, two copies: one block below the panes", 284, {368, 0, 0, 200}, 8, 2, 576},
      {"a small bar keeps its own height", 284, {156, 0, 0, 156}, 8, 2, 532},
      {"a window with no room at all", -20, {}, 0, 1, 184},
      {"large icons: their first line of tiles", 284, {}, 0, 2, 632, 156},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyHeight body = body_height(c.shown, c.natural, c.gaps, c.zoom, c.first_row);
    EXPECT_FLOAT_EQ(body.laid_out, c.laid_out);
    EXPECT_EQ(body.scrolls(), c.laid_out > c.shown);
    EXPECT_GE(body.shown, 1);
  }
  // There the bars keep their first entry together: a queue panel's head,
  // first row and foot; every bar in proportion.
  const BottomBars queue = bars_at_first_entry({400, 0, 0, 272});
  EXPECT_FLOAT_EQ(queue.ops, 272);
  const BottomBars all = bars_at_first_entry({200, 100, 100, 200});
  EXPECT_FLOAT_EQ(all.ops, 100);
  EXPECT_FLOAT_EQ(all.video + all.journal, 100);
  const BottomBars small = bars_at_first_entry({78, 0, 0, 78});
  EXPECT_FLOAT_EQ(small.ops, 78);
}

}  // namespace
}  // namespace quillmoor
