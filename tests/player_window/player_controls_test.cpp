// The player window's mouse, keys, bars, seek bar and track menus, drawn
// headless over a library that records what it is sent.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/player_window/video_player_window.h"
#include "app_language.h"
#include "kit_headless.h"
#include "peer_skip.h"

// X11 last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace quillmoor {
namespace {

// What the recording library was asked, in order.
struct RecordedCalls {
  // One entry per command, its name first and then its arguments. The blocking and the async call
  // both land here, so a test cannot tell which one was used.
  std::vector<std::vector<std::string>> commands;
  std::vector<std::pair<std::string, std::string>> writes;  // property, value as text
};
// Global because the library's functions below capture nothing. SetUp empties both globals, so
// nothing recorded or answered in one test reaches the next.
RecordedCalls controls_test_calls;
// String properties the library answers; every other read fails.
std::map<std::string, std::string> controls_test_strings;

// Copies the list up to its closing null pointer, so the record does not depend on how long the
// caller keeps its strings.
std::vector<std::string> controls_test_args(const char** args) {
  std::vector<std::string> out;
  for (; *args; ++args) out.emplace_back(*args);
  return out;
}

LibMpv recording_library() {
  LibMpv m;
  m.create = [] { return reinterpret_cast<void*>(1); };
  m.initialize = [](void*) { return 0; };
  m.set_option_string = [](void*, const char*, const char*) { return 0; };
  m.command = [](void*, const char** a) {
    controls_test_calls.commands.push_back(controls_test_args(a));
    return 0;
  };
  m.command_async = [](void*, uint64_t, const char** a) {
    controls_test_calls.commands.push_back(controls_test_args(a));
    return 0;
  };
  m.set_property_async = [](void*, uint64_t, const char* name, int format, void* data) {
    std::string value;
    // For a string, data points to a char pointer; for the other formats it points to the value
    // itself. A format not listed here is recorded with an empty value.
    if (format == MPV_FMT_STRING) value = *static_cast<const char**>(data);
    if (format == MPV_FMT_FLAG) value = std::to_string(*static_cast<int*>(data));
    if (format == MPV_FMT_INT64) value = std::to_string(*static_cast<int64_t*>(data));
    if (format == MPV_FMT_DOUBLE) value = fmt::format("{}", *static_cast<double*>(data));
    controls_test_calls.writes.emplace_back(name, value);
    return 0;
  };
  // Every other read fails: the player keeps the values the test gives it.
  m.get_property = [](void*, const char* name, int format, void* data) {
    auto it = controls_test_strings.find(name);
    // A string answer is a malloc copy that the caller gives back through m.free, which is plain
    // free. Asking for a known name in another format still fails.
    if (format != MPV_FMT_STRING || it == controls_test_strings.end()) return -1;
    *static_cast<char**>(data) = ::strdup(it->second.c_str());
    return 0;
  };
  m.wait_event = [](void*, double) -> MpvEvent* { return nullptr; };
  m.set_wakeup_callback = [](void*, MpvWakeup, void*) {};
  m.terminate_destroy = [](void*) {};
  m.free = [](void* p) { ::free(p); };
  m.error_string = [](int) { return "error"; };
  m.handle = m.create();
  return m;
}

// Starts inside out, so the first point sets both ends: with x = 7, min becomes 7 and max becomes
// 7.
struct ItemRect {
  ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
  ImVec2 centre() const { return qmtest::centre(min, max); }
};

class PlayerControlsTest : public ::testing::Test {
 protected:
  // The player reads its time from now_, so a test moves the clock by adding to it and never
  // sleeps. With a duration of 100, a position in seconds is also a percentage of the seek bar.
  void SetUp() override {
    controls_test_calls = {};
    controls_test_strings = {};
    ImGui::GetIO().DisplaySize = ImVec2(640, 400);
    player_ = VideoPlayer::open("/v/clip.mp4", [this](std::chrono::milliseconds d) { repaints_.push_back(d); }, false);
    player_->mpv_attempted = true;
    player_->mpv = recording_library();
    player_->clock = [this] { return now_; };
    player_->last_activity = now_;
    player_->duration = 100;
  }

  // Draws one frame with the player filling the display and returns the action it asks for, if
  // any. The keys count for this frame only, and repaints_ is emptied first, so afterwards it
  // holds just this frame's requests.
  std::optional<ViewerAction> frame(std::vector<ViewerKeyPress> keys = {}) {
    std::optional<ViewerAction> out;
    repaints_.clear();
    kit_.frame([&] {
      ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, keys};
      out = show_video_player_window(*player_, in);
    });
    return out;
  }
  // ImGui derives an id from the label and the current id stack, so it has to be asked for inside
  // a frame. The player is not drawn in that frame.
  ImGuiID id_of(const char* label) {
    ImGuiID id = 0;
    kit_.frame([&] { id = ImGui::GetID(label); });
    return id;
  }
  // The item under the pointer in the last frame drawn, or 0 for none; call it after frame().
  ImGuiID hovered() const { return ImGui::GetCurrentContext()->HoveredId; }
  // Where each item of a horizontal line lies, found by moving the pointer along it.
  std::map<ImGuiID, ItemRect> items_along(float y) {
    // Points are 3 apart, so an item's ends are found to within 3 points, and a line of a
    // 640-point display takes 213 frames. Every rectangle is flat: both its corners lie on y.
    std::map<ImGuiID, ItemRect> out;
    for (float x = 1; x < ImGui::GetIO().DisplaySize.x; x += 3) {
      kit_.move_mouse(ImVec2(x, y));
      frame();
      if (!hovered()) continue;
      ItemRect& r = out[hovered()];
      r.min = ImVec2(std::min(r.min.x, x), y);
      r.max = ImVec2(std::max(r.max.x, x), y);
    }
    return out;
  }
  // The line of the controls' row holding `label`.
  std::optional<ItemRect> find_control(const char* label) {
    const ImGuiID id = id_of(label);
    const float h = ImGui::GetIO().DisplaySize.y;
    for (float y = h - 64; y < h; y += 4) {
      kit_.move_mouse(ImVec2(320, y));
      frame();
      auto row = items_along(y);
      if (auto it = row.find(id); it != row.end()) return it->second;
    }
    return std::nullopt;
  }
  size_t writes_of(const std::string& name) const {
    // Counts since the record was last emptied, not since the last frame.
    return static_cast<size_t>(std::count_if(controls_test_calls.writes.begin(), controls_test_calls.writes.end(),
                                             [&](const auto& w) { return w.first == name; }));
  }
  // The entries of the open menu, top to bottom, found by pointing at them.
  std::vector<ImVec2> menu_entries() {
    std::vector<ImVec2> out;
    frame();  // a new list is measured in its first frame and placed in the next
    // The name ImGui gives the list of a combo that is not nested in another, whichever combo
    // opened it. A window that was drawn earlier can still be found by name, so Active tells
    // whether the list is open now.
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    if (!list || !list->Active) return out;
    const ImVec2 pos = list->Pos, size = list->Size;
    ImGuiID last = 0;
    for (float y = pos.y + 1; y < pos.y + size.y; y += 2) {
      kit_.move_mouse(ImVec2(pos.x + size.x / 2, y));
      frame();
      // An entry is added when the hovered id changes to another item: ids 0, A, A, 0, B going
      // down give two entries. The point kept is 2 below the first hit, off the entry's upper
      // edge.
      if (hovered() && hovered() != last) out.emplace_back(pos.x + size.x / 2, y + 2);
      last = hovered();
    }
    return out;
  }
  // Press and release go into separate frames, so ImGui sees the button go down and then up. Only
  // the release frame's action is handed out; one from the press frame is dropped.
  void press_release(ImVec2 at, std::optional<ViewerAction>* on_release = nullptr) {
    kit_.move_mouse(at);
    kit_.press(true);
    frame();
    kit_.press(false);
    auto a = frame();
    if (on_release) *on_release = a;
  }

  // Declared before player_, so the ImGui context is there before the player is opened and is
  // destroyed after it.
  qmtest::KitContext kit_;
  std::unique_ptr<VideoPlayer> player_;
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
  std::vector<std::chrono::milliseconds> repaints_;
};

TEST_F(PlayerControlsTest, ClickPausesDoubleClickGoesFullScreenWheelSetsVolume) {
  const ImVec2 picture(320, 150);
  kit_.move_mouse(picture);
  frame();
  std::optional<ViewerAction> action;
  press_release(picture, &action);
  EXPECT_FALSE(action);
  EXPECT_TRUE(player_->paused);
  ASSERT_EQ(writes_of("pause"), 1u);

  for (int i = 0; i < 30; ++i) frame();  // past the double-click time
  press_release(picture, &action);       // its first click toggles pause in its own frame
  EXPECT_FALSE(action);
  EXPECT_FALSE(player_->paused);
  // The second click of the pair asks for full screen without toggling pause again: the count of
  // pause writes stays at 2, one for each of the two earlier clicks.
  press_release(picture, &action);
  ASSERT_TRUE(action);
  EXPECT_TRUE(std::holds_alternative<viewer_action::ToggleFullscreen>(*action));
  EXPECT_FALSE(player_->paused);
  EXPECT_EQ(writes_of("pause"), 2u);

  struct Wheel {
    float notches;  // of 50 points each
    double volume_after;
  };
  // A notch moves the volume by 1, with at most 5 in one frame: 8 notches from 50 give 55, not 58.
  // Half a notch down gives 49.5, but 0.005 of a notch, a quarter of a point, changes nothing.
  for (const Wheel w : {Wheel{8, 55}, Wheel{-1, 49}, Wheel{0.005f, 50}, Wheel{-0.5f, 49.5}}) {
    player_->volume = 50;
    ImGui::GetIO().MouseWheel = w.notches;
    frame();
    EXPECT_DOUBLE_EQ(player_->volume, w.volume_after) << w.notches << " notches";
  }
}

TEST_F(PlayerControlsTest, BarsHideAfterTwoAndAHalfIdleSecondsInFullScreenWhilePlaying) {
  const ImGuiID picture = id_of("##video_area");
  const float h = ImGui::GetIO().DisplaySize.y;
  kit_.move_mouse(ImVec2(320, h - 10));  // where the controls are while shown
  frame();
  // The pointer rests where the controls are drawn. Once they are hidden the picture takes up that
  // place, so hovering the picture means the bars are gone. Each call draws a frame of its own.
  const auto bars_shown = [&] {
    frame();
    return hovered() != picture;
  };
  EXPECT_TRUE(bars_shown()) << "never hidden out of full screen";
  now_ += std::chrono::seconds(10);
  EXPECT_TRUE(bars_shown());

  player_->window_states_changed(true, false);
  // Moving by one point starts the idle time again, after the 10 seconds added above.
  kit_.move_mouse(ImVec2(321, h - 10));
  EXPECT_TRUE(bars_shown());
  // Without input nothing else would draw the frame that hides the bars, so the player asks for
  // one 2600 ms ahead, just past the 2.5 seconds. Once they are hidden it no longer asks.
  EXPECT_NE(std::find(repaints_.begin(), repaints_.end(), std::chrono::milliseconds(2600)), repaints_.end());
  now_ += std::chrono::milliseconds(2400);
  EXPECT_TRUE(bars_shown());
  // 2400 + 200 = 2600 ms without movement, past the limit; the check before it, at 2400 ms, was
  // still under it.
  now_ += std::chrono::milliseconds(200);
  EXPECT_FALSE(bars_shown());
  EXPECT_EQ(std::find(repaints_.begin(), repaints_.end(), std::chrono::milliseconds(2600)), repaints_.end());

  player_->paused = true;
  EXPECT_TRUE(bars_shown()) << "never while paused";
  player_->paused = false;
  EXPECT_FALSE(bars_shown());
  // One point further than before, since staying at the same place would not count as movement.
  kit_.move_mouse(ImVec2(322, h - 10));
  EXPECT_TRUE(bars_shown()) << "back at the next movement";
}

TEST_F(PlayerControlsTest, DraggingTheSeekBarSendsOneAbsoluteSeekOnRelease) {
  player_->time_pos = 10;
  auto seek = find_control("##seek");
  ASSERT_TRUE(seek);
  // Drops whatever was recorded during the search, so that only the drag's own commands are
  // counted.
  controls_test_calls = {};
  kit_.move_mouse(ImVec2(seek->min.x + 20, seek->min.y));
  frame();
  kit_.press(true);
  frame();
  // Two moves with the button held, to the middle and then to 30 points before the right end,
  // which lies beyond 60 of the 100 seconds.
  for (float x : {seek->centre().x, seek->max.x - 30}) {
    kit_.move_mouse(ImVec2(x, seek->min.y));
    frame();
    ASSERT_TRUE(player_->drag_position);
  }
  // Copied now because the release clears drag_position, and the seek has to match the last place
  // of the handle.
  const double dragged = *player_->drag_position;
  EXPECT_GT(dragged, 60);
  EXPECT_DOUBLE_EQ(player_->time_pos, 10) << "the position follows the handle, not the library";
  EXPECT_TRUE(controls_test_calls.commands.empty()) << "nothing is sent while dragging";

  kit_.press(false);
  frame();
  // The time goes out with three decimals, so 87.5 would be sent as 87.500.
  const std::vector<std::string> expected{"seek", fmt::format("{:.3f}", dragged), "absolute"};
  EXPECT_EQ(controls_test_calls.commands, std::vector<std::vector<std::string>>{expected});
  // Taken over at once: the recording library answers no position, so the value can only come from
  // the drag.
  EXPECT_DOUBLE_EQ(player_->time_pos, dragged);
  EXPECT_FALSE(player_->drag_position);
  frame();
  EXPECT_EQ(controls_test_calls.commands.size(), 1u);
}

TEST_F(PlayerControlsTest, TrackMenusShowOnlyWhatCanBeChosenAndWriteTheChoice) {
  qmtest::EnglishTexts english;
  // In a track the fourth value is the id written to the library and the fifth is the selected
  // mark.
  player_->audio_tracks = {{"Main", "eng", "aac", 1, true, false}};
  player_->subtitle_tracks = {{"", "fra", "subrip", 3, true, false}};
  // A single audio track leaves nothing to choose, while a single subtitle track can still be
  // turned off.
  EXPECT_FALSE(find_control("##video_audio")) << "one audio track: no menu";
  auto subs = find_control("##video_subs");
  ASSERT_TRUE(subs) << "one subtitle track: a menu";

  press_release(subs->centre());
  auto entries = menu_entries();
  ASSERT_EQ(entries.size(), 2u) << "\"No subtitles\" and the track";
  press_release(entries[0]);
  EXPECT_EQ(controls_test_calls.writes.back(), (std::pair<std::string, std::string>{"sid", "no"}));
  // The mark changes with the click itself; the library gives no answer for sid in this test.
  EXPECT_FALSE(player_->subtitle_tracks[0].selected);

  player_->audio_tracks.push_back({"", "fra", "opus", 2, false, false});
  auto audio = find_control("##video_audio");
  ASSERT_TRUE(audio) << "two audio tracks: a menu";
  press_release(audio->centre());
  entries = menu_entries();
  ASSERT_EQ(entries.size(), 2u);
  // The second entry is the track with id 2, so the write carries the id and not the place in the
  // list.
  press_release(entries[1]);
  EXPECT_EQ(controls_test_calls.writes.back(), (std::pair<std::string, std::string>{"aid", "2"}));
  EXPECT_FALSE(player_->audio_tracks[0].selected);
  EXPECT_TRUE(player_->audio_tracks[1].selected);
}

TEST_F(PlayerControlsTest, EscapeWithAMenuOpenClosesTheMenuOnly) {
  player_->audio_tracks = {{"Main", "eng", "aac", 1, true, false}, {"", "fra", "opus", 2, false, false}};
  player_->subtitle_tracks = {{"", "fra", "subrip", 3, true, false}};
  // Each round has to end with its menu closed, because the next one looks for its control by
  // hovering the row.
  for (const char* menu : {"##video_audio", "##video_subs", "##video_speed"}) {
    auto control = find_control(menu);
    ASSERT_TRUE(control) << menu;
    press_release(control->centre());
    ASSERT_FALSE(menu_entries().empty()) << menu << " did not open";
    // The same key closes either the menu or the player, so this frame must return no action while
    // a list is open.
    const auto action = frame({{ViewerKey::Escape}});
    EXPECT_FALSE(action.has_value()) << "Escape in " << menu << " closed the player";
    frame();
    // With these two flags the name is ignored and a popup at any level counts.
    EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        << menu << " still open";
  }
  const auto action = frame({{ViewerKey::Escape}});
  ASSERT_TRUE(action.has_value());
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*action)) << "with no menu open Escape closes";
}

TEST_F(PlayerControlsTest, TheMenusNameTheTracksTheKeysSwitchedTo) {
  player_->audio_tracks = {{"Main", "eng", "aac", 1, true, false}, {"", "fra", "opus", 2, false, false}};
  player_->subtitle_tracks = {{"", "fra", "subrip", 3, true, false}};
  // The key only sends a command to the library. The test then plays the library's part by setting
  // the answer, and the next frame moves the marks to match it.
  frame({{ViewerKey::S}});
  controls_test_strings["sid"] = "no";  // the library turned them off
  frame();
  EXPECT_FALSE(player_->subtitle_tracks[0].selected) << "the subtitle menu still names the track";
  frame({{ViewerKey::A}});
  controls_test_strings["aid"] = "2";
  // Subtitles come back in the same frame as the new audio track although the key just pressed was
  // A, so both answers are read.
  controls_test_strings["sid"] = "3";
  frame();
  EXPECT_FALSE(player_->audio_tracks[0].selected);
  EXPECT_TRUE(player_->audio_tracks[1].selected);
  EXPECT_TRUE(player_->subtitle_tracks[0].selected);
  controls_test_strings["aid"] = "garbage";
  frame();
  EXPECT_TRUE(player_->audio_tracks[1].selected) << "an unreadable answer keeps the marks";
}

TEST_F(PlayerControlsTest, KeysSendTheirCommands) {
  struct KeyCase {
    ViewerKeyPress press;
    std::vector<std::string> command;
  };
  // The first flag after the key is Ctrl; the third makes Left jump 60 seconds back.
  const KeyCase cases[] = {
      {{ViewerKey::Period}, {"frame-step"}},
      {{ViewerKey::Comma}, {"frame-back-step"}},
      {{ViewerKey::S}, {"cycle", "sid"}},
      {{ViewerKey::A}, {"cycle", "aid"}},
      {{ViewerKey::Right}, {"seek", "5", "relative"}},
      {{ViewerKey::Left, false, false, true}, {"seek", "-60", "relative"}},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison also fails when a key sends a second command.
    controls_test_calls = {};
    frame({c.press});
    EXPECT_EQ(controls_test_calls.commands, std::vector<std::vector<std::string>>{c.command}) << c.command[0];
  }
  controls_test_calls = {};
  frame({{ViewerKey::Period, true, false, false}});
  EXPECT_TRUE(controls_test_calls.commands.empty()) << "Ctrl+period steps nothing";
}

TEST_F(PlayerControlsTest, ThePictureHidesWhileAMenuIsOpenAndFollowsTheArea) {
  QM_REQUIRE_DISPLAY();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, 0, 0);
  XMapWindow(display, parent);
  // create() below gets only the window's id, not this connection, so the server must have handled
  // the requests above before the id is used.
  XSync(display, False);
  {
    auto child = VideoChildWindow::create(parent);
    ASSERT_TRUE(child) << child.error();
    player_->child_window = std::move(*child);
    // Starting from Hidden, the frame below has to show the window itself.
    player_->child_state = ChildWindowState::Hidden;

    kit_.move_mouse(ImVec2(320, 150));
    frame();
    ASSERT_EQ(player_->child_state, ChildWindowState::Shown);
    // The values are left, top, width and height.
    const auto placed = player_->child_rect;
    EXPECT_EQ(placed[0], 0);
    EXPECT_GT(placed[1], 20) << "below the top bar";
    EXPECT_EQ(placed[2], 640);

    auto speed = find_control("##video_speed");
    ASSERT_TRUE(speed);
    press_release(speed->centre());
    // X draws a child window over its parent's contents, so the picture would cover the list if it
    // stayed.
    EXPECT_EQ(player_->child_state, ChildWindowState::Hidden) << "hidden while the list is open";
    auto entries = menu_entries();
    ASSERT_EQ(entries.size(), SPEED_STEPS.size());
    press_release(entries.back());
    EXPECT_EQ(player_->speed, 3);
    // The choice is made in the release frame; this further frame finds the list closed and puts
    // the picture back.
    frame();
    EXPECT_EQ(player_->child_state, ChildWindowState::Shown);
    EXPECT_EQ(player_->child_rect, placed) << "back at the same place";

    // From 640 by 400 to 500 by 300: the bars keep their heights, so the picture loses the full
    // 100 points of height.
    ImGui::GetIO().DisplaySize = ImVec2(500, 300);
    frame();
    EXPECT_EQ(player_->child_rect[2], 500) << "resized in the same frame";
    EXPECT_EQ(player_->child_rect[3], placed[3] - 100);
    // Destroying the parent would destroy the child window with it, so the player gives up its
    // child first.
    player_->child_window.reset();
  }
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quillmoor
