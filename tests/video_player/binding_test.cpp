/*
 * Exercises the thin layer over libmpv that is loaded at run time: loading the library, setting
 * options, sending commands, reading properties and receiving events. The fixture gives each
 * playback test a fresh handle that plays into nothing and a short generated clip. Commands and
 * asynchronous property changes return before they take effect, so the tests wait for an event or
 * read a property until it has the expected value. The tests outside the fixture cover load errors
 * and text conversion and need no handle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app_language.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "video_clips.h"
#include "video_player/libmpv.h"
#include "video_player/mpv_setup.h"
#include "wait.h"

namespace quillmoor {
namespace {

// A headless handle: no picture, no sound device.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    ASSERT_TRUE(qmtest::make_video_clip(dir_ / "clip.mkv"));
    auto lib = load_libmpv("libmpv.so.2");
    ASSERT_TRUE(lib.has_value()) << lib.error();
    mpv_ = *lib;
    // These have to be set before the initialization below: config=no must be known before mpv
    // would read the user's own settings. idle=yes keeps the player running with no file, so that
    // loadfile can be sent later.
    for (auto [n, v] : {std::pair{"vo", "null"}, {"ao", "null"}, {"hwdec", "no"}, {"keep-open", "yes"},
                        {"idle", "yes"}, {"config", "no"}})
      mpv_set_option_text(mpv_, n, v);
    auto err = mpv_initialize_reporting(mpv_);
    ASSERT_FALSE(err) << *err;
  }
  // GoogleTest calls this even when SetUp skipped or failed, so destroy_libmpv may get an LibMpv
  // that was never filled.
  void TearDown() override { destroy_libmpv(mpv_); }

  // Drains events until one with `id` arrives (its end-of-file record copied).
  bool wait_for_event(int id, MpvEndFile* end = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Waits at most 50 ms at a time, so the deadline is looked at even when no events arrive.
      // Events with another id are lost to later waits.
      MpvEvent* ev = mpv_.wait_event(mpv_.handle, 0.05);
      if (ev && ev->event_id == id) {
        // mpv owns the event data and reuses it at the next wait_event, so the record is copied
        // out here.
        if (end && ev->data) *end = *static_cast<MpvEndFile*>(ev->data);
        return true;
      }
    }
    return false;
  }

  qmtest::TempDir dir_;
  LibMpv mpv_;
};

TEST_F(BindingTest, PlaysPausesSeeksAndReachesTheEnd) {
  mpv_command_args(mpv_, {"loadfile", (dir_ / "clip.mkv").string()});
  ASSERT_TRUE(wait_for_event(MPV_EV_FILE_LOADED));
  EXPECT_NEAR(mpv_get_double(mpv_, "duration").value_or(0), 3.0, 0.2);
  EXPECT_EQ(mpv_get_int64(mpv_, "width"), 64);
  // One video, two audio and one subtitle track; the list counts from 0, so entry 1 is the first
  // audio track.
  EXPECT_EQ(mpv_get_int64(mpv_, "track-list/count"), 4);
  EXPECT_EQ(mpv_property_string(mpv_, "track-list/1/type"), "audio");

  mpv_set_flag_async(mpv_, "pause", true);
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_get_flag(mpv_, "pause") == true; }));
  mpv_command_args(mpv_, {"seek", "2", "absolute"});
  // The threshold lies a little below the target of 2 s, since the reported position need not
  // match it exactly.
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_get_double(mpv_, "time-pos").value_or(0) > 1.8; }));
  mpv_set_flag_async(mpv_, "pause", false);
  // keep-open: the end is reached and the player stays at the last frame.
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_get_flag(mpv_, "eof-reached") == true; }));
}

TEST_F(BindingTest, BrokenFileEndsWithAnError) {
  qmtest::EnglishTexts english;
  std::ofstream(dir_ / "broken.mp4") << "this is not a video at all";
  mpv_command_args(mpv_, {"loadfile", (dir_ / "broken.mp4").string()});
  MpvEndFile end{};
  // loadfile only queues the file, so a file that cannot be opened is reported by this event and
  // not by the command.
  ASSERT_TRUE(wait_for_event(MPV_EV_END_FILE, &end));
  EXPECT_EQ(end.reason, MPV_EOF_REASON_ERROR);
  EXPECT_FALSE(mpv_error_text(mpv_, end.error).empty());
}

TEST_F(BindingTest, FailedReadsGiveNothing) {
  EXPECT_FALSE(mpv_property_string(mpv_, "no-such-property"));
  EXPECT_FALSE(mpv_get_double(mpv_, "no-such-property"));
  // Even an error code that mpv does not define gives some text to show.
  EXPECT_FALSE(mpv_error_text(mpv_, -1000).empty());
  // An argument with an interior NUL goes as empty text: the command is refused, nothing crashes.
  mpv_command_args_wait(mpv_, {"show-text", std::string("a\0b", 3)});
}

TEST(BindingLoad, FailuresNameTheCause) {
  qmtest::EnglishTexts english;
  auto missing = load_libmpv("/nonexistent/libmpv.so.2");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Cannot load /nonexistent/libmpv.so.2 (")) << missing.error();
  auto stub = load_libmpv(QM_MPV_STUB);
  ASSERT_FALSE(stub);
  // The stub can be opened but lacks a needed function, and the message names that function.
  EXPECT_EQ(stub.error(), "Function missing from libmpv: mpv_error_string");
  qmtest::ScopedAppLanguage french(0);
  EXPECT_EQ(load_libmpv(QM_MPV_STUB).error(), "Fonction absente de libmpv : mpv_error_string");
}

TEST(BindingText, CStringsAndOptions) {
  EXPECT_EQ(to_c_string("abc"), "abc");
  // An interior NUL empties the whole text instead of cutting it to "a". The explicit length 3 is
  // needed to get the NUL into the string at all.
  EXPECT_EQ(to_c_string(std::string("a\0b", 3)), "");
  auto opts = mpv_options(-5);
  // The count is pinned, so adding or removing an option means changing this number too.
  ASSERT_EQ(opts.size(), 20u);
  EXPECT_EQ(opts[0], (std::pair<std::string, std::string>{"wid", "-5"}));
  EXPECT_EQ(opts.back().second, "Quillmoor");
}

}  // namespace
}  // namespace quillmoor
