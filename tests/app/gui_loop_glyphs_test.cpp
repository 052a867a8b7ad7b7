// The frame loop under Xvfb: a frame that asks for glyphs not yet in the
// atlas (a name just typed or first shown) is followed by a frame that
// draws them, with no input and no repaint asked for. Without it the boxes
// stayed on screen until the next event.
#include <gtest/gtest.h>

#include <imgui.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/app_state/gui_runner.h"
#include "app/kit/fonts.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

struct Seen {
  bool asked = false;    // the last frame of a burst asked for a glyph
  bool stalled = false;  // the next frame came only when a far repaint fell due
  bool drawn = false;    // the next frame had the glyph
};

class GlyphAsker : public GuiApp {
 public:
  explicit GlyphAsker(Seen& seen) : seen_(seen) { install_fonts(ImGui::GetCurrentContext(), Theme::Dark, 15, 1); }
  void logic(GuiContext& ctx) override {
    const bool woken_by_repaint = ctx.wait_timeout_ms() < 0;  // the one asked for was due and taken
    if (seen_.asked) {
      seen_.stalled = woken_by_repaint;
      done_ = true;
    } else if (!settled_ && woken_by_repaint && frames_ > 0) {
      settled_ = true;  // the loop slept: this frame and one more come from that repaint
      after_wake_ = 0;
    }
    ctx.request_repaint_after(settled_ ? 20s : 300ms);
  }
  void update(GuiContext&) override {
    ++frames_;
    ImGui::Begin("asker");
    ImGui::TextUnformatted("glyphs");
    ImGui::End();
    if (done_) {
      seen_.drawn = ImGui::GetFont()->FindGlyphNoFallback(0x0436) != nullptr;
      return;
    }
    if (settled_ && ++after_wake_ == 2) {
      kit_request_glyphs("\u0436");  // in the last frame the repaint gave
      seen_.asked = true;
    }
  }
  void on_exit() override {}
  bool quit_requested() override { return done_ && frames_ > 0; }

 private:
  Seen& seen_;
  int frames_ = 0, after_wake_ = 0;
  bool settled_ = false, done_ = false;
};

TEST(GuiLoop, AFrameThatAsksForGlyphsIsFollowedByOneThatDrawsThem) {
  QM_REQUIRE_DISPLAY();
  Seen seen;
  WindowOptions options;
  options.width = 400;
  options.height = 300;
  options.min_width = 200;
  options.min_height = 150;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // the GL driver keeps what it allocates until the process ends
#endif
  auto ran = run_native("quillmoor-test", options, [&](CreationContext&) { return std::make_unique<GlyphAsker>(seen); });
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(seen.asked);
  EXPECT_FALSE(seen.stalled) << "the glyph waited for the next event";
  EXPECT_TRUE(seen.drawn);
}

}  // namespace
}  // namespace quillmoor
