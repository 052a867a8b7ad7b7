#include <gtest/gtest.h>

#include <thread>

#include "app/app_state/gui_runner.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// The loop sleeps until the earliest requested repaint; any thread may ask.
TEST(GuiContext, KeepsTheEarliestRequestedRepaint) {
  GuiContext ctx(0);
  EXPECT_EQ(ctx.wait_timeout_ms(), -1);
  ctx.request_repaint_after(5s);
  ctx.request_repaint_after(200ms);  // earlier: wins
  ctx.request_repaint_after(10s);    // later: ignored
  int timeout = ctx.wait_timeout_ms();
  EXPECT_GT(timeout, 0);
  EXPECT_LE(timeout, 200);
  EXPECT_FALSE(ctx.take_due_repaint());

  std::thread([&] { ctx.request_repaint(); }).join();
  EXPECT_EQ(ctx.wait_timeout_ms(), 0);
  EXPECT_TRUE(ctx.take_due_repaint());
  EXPECT_FALSE(ctx.take_due_repaint());  // taken once
  EXPECT_EQ(ctx.wait_timeout_ms(), -1);
}

// A viewer's own repaint (an animation's next frame) wakes the loop on time
// but is not a repaint of the main window.
TEST(GuiContext, AViewersRepaintIsNotTheMainWindows) {
  GuiContext ctx(0);
  ctx.request_repaint_after(5s);
  ctx.request_other_windows_repaint_after(200ms);
  int timeout = ctx.wait_timeout_ms();
  EXPECT_GT(timeout, 0);
  EXPECT_LE(timeout, 200);  // the earlier of the two

  ctx.request_other_windows_repaint_after(0ms);
  EXPECT_EQ(ctx.wait_timeout_ms(), 0);
  EXPECT_FALSE(ctx.take_due_repaint());
  EXPECT_TRUE(ctx.take_due_other_windows_repaint());
  EXPECT_FALSE(ctx.take_due_other_windows_repaint());  // taken once
  EXPECT_GT(ctx.wait_timeout_ms(), 1000);               // the main window's, still 5 s away
}

}  // namespace
}  // namespace quillmoor
