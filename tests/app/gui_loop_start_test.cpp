// The frame loop's start under Xvfb: a window asked for larger than its
// monitor opens already fitted, and the fonts baked while it opened serve
// its first frame without a rebuild on the window's thread.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/app_state/app_state_fit.h"
#include "app/app_state/gui_runner.h"
#include "app/kit/fonts.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

struct FirstFrame {
  bool fonts_ready = false;  // nothing left to bake once the fonts were installed
  float body_size = 0;
  int width = 0, height = 0;
  SDL_Rect monitor{};
};

class FirstFrameRecorder : public GuiApp {
 public:
  FirstFrameRecorder(CreationContext& cc, FirstFrame& seen) : window_(cc.window), seen_(seen) {
    install_fonts(ImGui::GetCurrentContext(), Theme::Dark, 15, 1.25f);
    seen_.fonts_ready = !fonts_need_rebuild(ImGui::GetCurrentContext());
  }
  void logic(GuiContext&) override {}
  void update(GuiContext&) override {
    if (frames_++ > 0) return;
    seen_.body_size = ImGui::GetFont()->FontSize;
    SDL_GetWindowSize(window_, &seen_.width, &seen_.height);
    SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &seen_.monitor);
  }
  void on_exit() override {}
  bool quit_requested() override { return frames_ > 0; }

 private:
  SDL_Window* window_;
  FirstFrame& seen_;
  int frames_ = 0;
};

TEST(GuiLoopStart, AWindowLargerThanItsMonitorDrawsItsFirstFrameFittedWithTheFontsBakedAhead) {
  QM_REQUIRE_DISPLAY();
  FirstFrame seen;
  WindowOptions options;
  options.width = 5000;
  options.height = 4000;
  options.min_width = 200;
  options.min_height = 150;
  options.first_fonts = WindowOptions::Fonts{15, 1.25f};
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // the GL driver keeps what it allocates until the process ends
#endif
  auto ran = run_native("quillmoor-test", options,
                        [&](CreationContext& cc) { return std::make_unique<FirstFrameRecorder>(cc, seen); });
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(seen.fonts_ready);
  EXPECT_FLOAT_EQ(seen.body_size, 18.75f);
  ASSERT_GT(seen.monitor.w, 0);
  const WindowFit fit = fit_window_to_monitor({0, 0, 5000, 4000}, float(seen.monitor.w), float(seen.monitor.h));
  EXPECT_EQ(seen.width, int(fit.rect.w));
  EXPECT_EQ(seen.height, int(fit.rect.h));
}

}  // namespace
}  // namespace quillmoor
