#include <gtest/gtest.h>

#include <imgui.h>

#include "app/player_window/video_player_window.h"
#include "app_language.h"
#include "kit_headless.h"

namespace quillmoor {
namespace {

// A player whose library setup already failed: the bars still work.
std::unique_ptr<VideoPlayer> failed_player() {
  auto p = VideoPlayer::open("/v/clip.mp4", {}, false);
  p->mpv_attempted = true;
  p->error_text = "libmpv missing";
  return p;
}

std::optional<ViewerAction> player_frame(qmtest::KitContext& kit, VideoPlayer& p, std::vector<ViewerKeyPress> keys) {
  std::optional<ViewerAction> out;
  kit.frame([&] {
    ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, keys};
    out = show_video_player_window(p, in);
  });
  return out;
}

TEST(PlayerWindowKeys, EscapeClosesOrLeavesFullScreen) {
  qmtest::KitContext kit;
  auto p = failed_player();
  auto a = player_frame(kit, *p, {{ViewerKey::Escape}});
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*a));
  p->window_states_changed(true, false);
  a = player_frame(kit, *p, {{ViewerKey::Escape}});
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::holds_alternative<viewer_action::ToggleFullscreen>(*a));
  a = player_frame(kit, *p, {{ViewerKey::T}});
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::holds_alternative<viewer_action::ToggleAlwaysOnTop>(*a));
}

TEST(PlayerWindowKeys, WithoutTheLibraryOnlyStoredValuesChange) {
  qmtest::KitContext kit;
  auto p = failed_player();
  p->volume = 97;
  EXPECT_FALSE(player_frame(kit, *p, {{ViewerKey::Up}, {ViewerKey::BracketRight}, {ViewerKey::Space}}));
  EXPECT_EQ(p->volume, 100);
  EXPECT_EQ(p->speed, 1.25);
  EXPECT_FALSE(p->paused);
  EXPECT_EQ(p->child_state, ChildWindowState::NoWindow);
}

}  // namespace
}  // namespace quillmoor
