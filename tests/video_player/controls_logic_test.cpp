/*
 * Checks the rules behind the player's controls that need neither a window nor libmpv: time and
 * speed texts, the speed steps, when a resume position is worth keeping, track labels and the key
 * table. All of them are plain functions from input to result, so the cases are given as values
 * and compared directly. The key tests pass single key presses and look at which flags of
 * VideoKeys come back set.
 */
#include <gtest/gtest.h>

#include "app_language.h"
#include "video_player/video_player.h"

namespace quillmoor {
namespace {

TEST(VideoTimes, MinutesThenHours) {
  EXPECT_EQ(format_video_time(65), "1:05");
  // Fractions are cut off, not rounded: rounding 3599.9 would already show an hour.
  EXPECT_EQ(format_video_time(3599.9), "59:59");
  EXPECT_EQ(format_video_time(3600), "1:00:00");
  // A negative or undefined time shows as zero.
  EXPECT_EQ(format_video_time(-3), "0:00");
  EXPECT_EQ(format_video_time(std::nan("")), "0:00");
}

TEST(VideoSpeeds, StepsStopAtTheEnds) {
  // 3 is the fastest step and 0.25 the slowest; stepping past either end returns the same speed.
  EXPECT_EQ(speed_step_up(3), 3);
  EXPECT_EQ(speed_step_up(1), 1.25);
  EXPECT_EQ(speed_step_down(1), 0.75);
  EXPECT_EQ(speed_step_down(0.25), 0.25);
  // 1.1 is not one of the steps and is treated like 1: up gives 1.25, and down gives 0.75 rather
  // than 1.
  EXPECT_EQ(speed_step_up(1.1), 1.25);
  EXPECT_EQ(speed_step_down(1.1), 0.75);
  EXPECT_EQ(shortest_decimal(0.75), "0.75");
  EXPECT_EQ(shortest_decimal(5), "5");
  EXPECT_EQ(shortest_decimal(-60), "-60");
}

TEST(VideoResumeRule, OnlyTheMiddleOfAVideoLongerThanAMinute) {
  struct Case {
    double duration, time_pos;
    bool kept;
  };
  // All limits are exclusive. The video must be longer than 60 s and the position more than 10 s
  // from both ends, so for 600 s it must lie between 10 and 590, with neither of those two kept.
  const Case cases[] = {
      {50, 30, false},    // shorter than a minute
      {60, 30, false},    // a minute is not longer
      {600, 595, false},  // the last 10 s
      {600, 590, false},
      {600, 589.9, true},
      {600, 300, true},
      {600, 10, false},   // barely started
      {600, 10.1, true},
      {0, 0, false},      // nothing loaded
  };
  for (const auto& c : cases)
    EXPECT_EQ(resume_record_wanted(c.duration, c.time_pos), c.kept) << c.duration << " at " << c.time_pos;
}

TEST(VideoTracks, Labels) {
  qmtest::EnglishTexts english;
  // The full form is title, language in brackets and codec in parentheses. Parts that are empty
  // are left out together with their brackets.
  EXPECT_EQ(video_track_label({"Director", "eng", "aac", 1, false, false}), "Director [eng] (aac)");
  EXPECT_EQ(video_track_label({"", "", "opus", 2, false, false}), "Track 2 (opus)");
  // Without a title the language takes its place, unbracketed. Only when both are empty does the
  // numbered "Track" text appear.
  EXPECT_EQ(video_track_label({"", "fra", "", 3, false, false}), "fra");
  qmtest::ScopedAppLanguage french(0);
  EXPECT_EQ(video_track_label({"", "", "", 4, false, false}), "Piste 4");
}

}  // namespace
}  // namespace quillmoor

#include "video_player/video_keys.h"

namespace quillmoor {
namespace {

TEST(VideoKeyTable, ModifiersDecide) {
  // Wraps one press as a span of length 1. The flags come back by value, so nothing refers to the
  // local press afterwards.
  auto keys = [](ViewerKey key, bool ctrl, bool alt, bool shift) {
    ViewerKeyPress p{key, ctrl, alt, shift};
    return video_player_keys(std::span(&p, 1));
  };
  EXPECT_TRUE(keys(ViewerKey::Right, false, false, false).forward_5);
  // Ctrl and Alt each turn the key off, while Shift picks another action.
  EXPECT_FALSE(keys(ViewerKey::Right, true, false, false).forward_5);
  EXPECT_FALSE(keys(ViewerKey::Right, false, true, false).forward_5);
  const VideoKeys shift_right = keys(ViewerKey::Right, false, false, true);
  EXPECT_TRUE(shift_right.forward_60);
  // Shift replaces the 5 s step with the 60 s one; both flags set would seek twice.
  EXPECT_FALSE(shift_right.forward_5);
  // Space ignores Shift but not Ctrl, whereas Escape works with all modifiers held, so leaving is
  // never blocked by a stuck key.
  EXPECT_TRUE(keys(ViewerKey::Space, false, false, true).toggle_pause);
  EXPECT_FALSE(keys(ViewerKey::Space, true, false, false).toggle_pause);
  EXPECT_TRUE(keys(ViewerKey::Escape, true, true, true).escape);
  EXPECT_TRUE(keys(ViewerKey::Enter, false, false, false).fullscreen);
  EXPECT_TRUE(keys(ViewerKey::B, false, false, false).previous_video);
  EXPECT_TRUE(keys(ViewerKey::BracketRight, false, false, false).faster);
  EXPECT_TRUE(keys(ViewerKey::Comma, false, false, false).frame_back_step);
  EXPECT_TRUE(keys(ViewerKey::T, false, false, false).always_on_top);
}

// Every key of the table counts on each auto-repeat: a held Space toggles
// the pause on, a held Right seeks on, a held N moves on through the list.
TEST(VideoKeyTable, AnAutoRepeatCountsAsAPressOfEveryKey) {
  using Flag = bool VideoKeys::*;
  // Each row pairs a press with a pointer to the flag it must set, so one loop can check different
  // members. Several keys share a flag, such as F and Enter.
  const std::pair<ViewerKeyPress, Flag> table[] = {
      {{ViewerKey::Space}, &VideoKeys::toggle_pause},
      {{ViewerKey::Right}, &VideoKeys::forward_5},
      {{ViewerKey::Left}, &VideoKeys::back_5},
      {{ViewerKey::Right, false, false, true}, &VideoKeys::forward_60},
      {{ViewerKey::Left, false, false, true}, &VideoKeys::back_60},
      {{ViewerKey::Up}, &VideoKeys::volume_up},
      {{ViewerKey::Down}, &VideoKeys::volume_down},
      {{ViewerKey::M}, &VideoKeys::toggle_mute},
      {{ViewerKey::F}, &VideoKeys::fullscreen},
      {{ViewerKey::Enter}, &VideoKeys::fullscreen},
      {{ViewerKey::Escape, true, false, false}, &VideoKeys::escape},
      {{ViewerKey::PageDown}, &VideoKeys::next_video},
      {{ViewerKey::N}, &VideoKeys::next_video},
      {{ViewerKey::PageUp}, &VideoKeys::previous_video},
      {{ViewerKey::B}, &VideoKeys::previous_video},
      {{ViewerKey::BracketRight}, &VideoKeys::faster},
      {{ViewerKey::BracketLeft}, &VideoKeys::slower},
      {{ViewerKey::S}, &VideoKeys::cycle_subtitles},
      {{ViewerKey::A}, &VideoKeys::cycle_audio},
      {{ViewerKey::Period}, &VideoKeys::frame_step},
      {{ViewerKey::Comma}, &VideoKeys::frame_back_step},
      {{ViewerKey::T}, &VideoKeys::always_on_top},
  };
  // Rows are copied, so setting repeat changes the copy and not the constant table.
  for (auto [press, flag] : table) {
    press.repeat = true;
    EXPECT_TRUE(video_player_keys(std::span(&press, 1)).*flag) << "key " << int(press.key);
  }
}

}  // namespace
}  // namespace quillmoor
