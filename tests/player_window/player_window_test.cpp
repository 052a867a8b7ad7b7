#include <gtest/gtest.h>

#include <imgui.h>

#include "app/player_window/video_player_window.h"
#include "app_language.h"
#include "controls_fit.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"
#include "text/lang.h"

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

namespace quillmoor {
namespace {

struct PlayerFitCase {
  float zoom;
  ImVec2 display;
  Lang lang;
};

class PlayerBarsFit : public testing::TestWithParam<PlayerFitCase> {};

// Both bars of a player with a playlist, two audio tracks, subtitles and a
// long name, at every zoom and size, in both languages: every control is
// whole inside the window and none over another (in a narrow window the
// first controls go on a row of their own), and the close button, the
// full-screen toggle at the right end and previous video at the left end
// are where a click finds them.
TEST_P(PlayerBarsFit, EveryControlIsInReach) {
  const PlayerFitCase c = GetParam();
  qmtest::ScopedLanguages lang{c.lang};
  qmtest::TempDir dir;
  for (const char* name : {"a_holiday_film_with_a_rather_long_name_indeed.mp4", "b.mp4"})
    qmtest::write_file(dir.path() / name, "");
  auto p = VideoPlayer::open(dir.path() / "a_holiday_film_with_a_rather_long_name_indeed.mp4", {}, true);
  ASSERT_EQ(p->playlist.size(), 2u);
  p->mpv_attempted = true;
  p->error_text = "libmpv missing";
  p->dims_known = true;
  p->width = 1920;
  p->height = 1080;
  p->audio_tracks = {{"Main", "eng", "aac", 1, true, false}, {"Commentary", "fra", "opus", 2, false, false}};
  p->subtitle_tracks = {{"", "fra", "subrip", 3, true, false}};
  qmtest::KitContext kit(Theme::Dark, 15, c.zoom);
  ImGui::GetIO().DisplaySize = c.display;
  ShownControls shown;
  auto draw = [&] {
    shown.clear();
    ViewerBodyInputs in{ImVec2(0, 0), c.display, true, false, std::nullopt, {}, &shown};
    return show_video_player_window(*p, in);
  };
  for (int i = 0; i < 3; ++i) kit.frame([&] { draw(); });  // the bars settle on their rows
  qmtest::expect_controls_fit(shown, c.display);
  for (const char* name : {"close", "toggles", "playback", "seek", "subtitles"})
    ASSERT_TRUE(qmtest::shown_control(shown, name)) << name;
  auto click = [&](ImVec2 at) {
    std::optional<ViewerAction> action;
    kit.click(at, [&] {
      if (auto a = draw()) action = a;
      return action.has_value();
    });
    return action;
  };
  const ShownControl* close = qmtest::shown_control(shown, "close");
  auto action = click(qmtest::centre(close->min, close->max));
  ASSERT_TRUE(action);
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*action));
  const ShownControl* toggles = qmtest::shown_control(shown, "toggles");
  action = click(ImVec2(toggles->max.x - 6 * c.zoom, (toggles->min.y + toggles->max.y) / 2));
  ASSERT_TRUE(action);
  EXPECT_TRUE(std::holds_alternative<viewer_action::ToggleFullscreen>(*action));
  // Previous video: the left end of the playback group.
  const ShownControl* playback = qmtest::shown_control(shown, "playback");
  click(ImVec2(playback->min.x + 6 * c.zoom, (playback->min.y + playback->max.y) / 2));
  EXPECT_EQ(p->index, 1u) << "previous video not reached";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlayerBarsFit,
    testing::Values(PlayerFitCase{1.0f, {760, 480}, Lang::En}, PlayerFitCase{2.0f, {760, 480}, Lang::Fr},
                    PlayerFitCase{1.5f, {760, 480}, Lang::En}, PlayerFitCase{1.5f, {1280, 800}, Lang::Fr},
                    PlayerFitCase{2.0f, {1024, 640}, Lang::En}, PlayerFitCase{2.0f, {1600, 1000}, Lang::En},
                    PlayerFitCase{1.0f, {1600, 1000}, Lang::Fr}));

}  // namespace
}  // namespace quillmoor
