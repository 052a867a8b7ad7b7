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

}  // namespace
}  // namespace quillmoor
