// The player against the real library, drawing into a real X window.
#include <gtest/gtest.h>

#include <atomic>

#include "app_language.h"
#include "peer_skip.h"
#include "platform/known_folders.h"
#include "scoped_log.h"
#include "temp_dir.h"
#include "video_clips.h"
#include "video_player/video_player.h"
#include "wait.h"

// X11 last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace quillmoor {
namespace {

// Gives each test an X window of its own for the player to draw into, plus a clip folder and an
// isolated home. The home matters because one test counts the resume records in the local data
// folder, which must start out empty. Each test holds its player in a local variable, so the
// player is gone before TearDown destroys the window.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_DISPLAY();
    QM_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(display_, parent_);
    // Waits until the server has handled the requests above. Without it the window could still be
    // unknown to the server when the player uses its id over another connection.
    XSync(display_, False);
  }
  void TearDown() override {
    // Still null when SetUp skipped or could not open the display, and then there is nothing to
    // destroy.
    if (display_) {
      XDestroyWindow(display_, parent_);
      XCloseDisplay(display_);
    }
  }

  // Opens the clip and attaches the player to the test window, drawing through plain X11 with no
  // sound device and no hardware decoding. The callback captures the fixture, so the player must
  // not outlive it.
  std::unique_ptr<VideoPlayer> start(const std::filesystem::path& clip) {
    auto p = VideoPlayer::open(clip, [this](std::chrono::milliseconds) { ++wakeups_; }, true);
    p->setup(parent_, {std::nullopt, {{"vo", "x11"}, {"ao", "null"}, {"hwdec", "no"}}});
    return p;
  }
  // The player's public fields change when it is polled, so each attempt polls first and then
  // looks at them.
  bool poll_until(VideoPlayer& p, const std::function<bool()>& done) {
    return qmtest::eventually([&] {
      p.poll();
      return done();
    });
  }

  qmtest::IsolatedHome home_;
  qmtest::ScopedLog log_;
  qmtest::TempDir dir_;
  Display* display_ = nullptr;
  Window parent_ = 0;
  // Atomic, so the count stays right even when the wake-up callback is called from another thread.
  std::atomic<int> wakeups_{0};
};

TEST_F(PlayerTest, PlaysSeeksPausesAndSwitchesTracks) {
  ASSERT_TRUE(qmtest::make_video_clip(dir_ / "a.mkv", 20));
  auto p = start(dir_ / "a.mkv");
  ASSERT_TRUE(p->has_library()) << p->error_text.value_or("");
  // The child window exists from setup on but stays hidden until it is given a place.
  EXPECT_EQ(p->child_state, ChildWindowState::Hidden);
  p->place_child(0, 0, 160, 120, 1.0f, true);
  EXPECT_EQ(p->child_state, ChildWindowState::Shown);
  EXPECT_EQ(p->child_rect, (std::array<int32_t, 4>{0, 0, 160, 120}));

  // A moving position proves that the clip really plays. The size, duration and tracks are checked
  // only after this.
  ASSERT_TRUE(poll_until(*p, [&] { return p->dims_known && p->time_pos > 0.3; }));
  EXPECT_GT(wakeups_.load(), 0);
  EXPECT_EQ(p->width, 64);
  EXPECT_NEAR(p->duration, 20, 0.3);
  ASSERT_EQ(p->audio_tracks.size(), 2u);
  ASSERT_EQ(p->subtitle_tracks.size(), 1u);
  EXPECT_EQ(p->audio_tracks[0].title, "Main");
  EXPECT_EQ(p->audio_tracks[0].lang, "eng");
  EXPECT_TRUE(p->audio_tracks[0].selected);

  p->seek_relative(10);
  ASSERT_TRUE(poll_until(*p, [&] { return p->time_pos > 9.5; }));
  p->toggle_pause();
  ASSERT_TRUE(poll_until(*p, [&] { return p->paused; }));
  p->seek_absolute(5);
  // The new position is shown at once, before the library has carried out the seek; the poll below
  // then checks the position it reports.
  EXPECT_EQ(p->time_pos, 5);
  ASSERT_TRUE(poll_until(*p, [&] { return std::abs(p->time_pos - 5) < 0.2; }));

  p->set_speed(speed_step_up(p->speed));
  EXPECT_EQ(p->speed, 1.25);
  // Asks the library itself, because the field above is already set by the player's own code.
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_get_double(*p->mpv, "speed") == 1.25; }));
  p->set_volume(130);
  // Volumes above 100 are capped at 100.
  EXPECT_EQ(p->volume, 100);
  p->set_volume(40);
  ASSERT_TRUE(poll_until(*p, [&] { return p->volume == 40; }));
  p->toggle_mute();
  ASSERT_TRUE(poll_until(*p, [&] { return p->muted; }));

  p->choose_audio(p->audio_tracks[1].id);
  // The selected flags switch right away, while the library takes over the track a little later,
  // hence the wait on "aid".
  EXPECT_FALSE(p->audio_tracks[0].selected);
  EXPECT_TRUE(p->audio_tracks[1].selected);
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_get_int64(*p->mpv, "aid") == p->audio_tracks[1].id; }));
  // No track means subtitles off, which the library reports as "no".
  p->choose_subtitle(std::nullopt);
  ASSERT_TRUE(qmtest::eventually([&] { return mpv_property_string(*p->mpv, "sid") == "no"; }));

  // An area of one pixel counts as no room for a picture, so the child is hidden although
  // visibility is asked for.
  p->place_child(0, 0, 1, 1, 1.0f, true);
  EXPECT_EQ(p->child_state, ChildWindowState::Hidden);
}

size_t player_test_file_count(const std::filesystem::path& dir) {
  // The error code form does not throw: a folder that does not exist yet simply counts as empty.
  std::error_code ec;
  auto it = std::filesystem::directory_iterator(dir, ec);
  return ec ? 0 : static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

TEST_F(PlayerTest, ResumeRecordWrittenOnlyInTheMiddleOfALongVideo) {
  ASSERT_TRUE(qmtest::make_video_clip(dir_ / "long.mkv", 80));
  const auto watch_later = *platform::local_data_dir() / "watch_later";
  // The library drops a seek sent before the file has loaded, so each one
  // below waits for the file first.
  auto seek_loaded = [&](VideoPlayer& p, double to) {
    // Sent once only; the polling below just waits for the result.
    p.seek_absolute(to);
    // Until the player has read the library's new position: the rule on
    // leaving looks at what was read last.
    return poll_until(p, [&] { return std::abs(p.time_pos - to) < 1; });
  };
  {
    auto p = start(dir_ / "long.mkv");
    ASSERT_TRUE(p->has_library()) << p->error_text.value_or("");
    ASSERT_TRUE(poll_until(*p, [&] { return p->file_loaded_now; }));
    // 30 s lies inside the range that is kept for this 80 s clip, which runs from just after 10 s
    // to just before 70 s.
    ASSERT_TRUE(seek_loaded(*p, 30));
    p->store_resume_position();
    EXPECT_EQ(player_test_file_count(watch_later), 1u);
    // 75 s is past the 70 s limit, so closing must remove the record written a moment ago.
    ASSERT_TRUE(seek_loaded(*p, 75));
  }  // closing within 10 s of the end deletes it
  EXPECT_EQ(player_test_file_count(watch_later), 0u);
  {
    auto p = start(dir_ / "long.mkv");
    ASSERT_TRUE(poll_until(*p, [&] { return p->file_loaded_now; }));
    // No explicit store this time: destroying the player at 30 s must write the record by itself.
    ASSERT_TRUE(seek_loaded(*p, 30));
  }
  EXPECT_EQ(player_test_file_count(watch_later), 1u);
  {
    auto p = start(dir_ / "long.mkv");
    ASSERT_TRUE(poll_until(*p, [&] { return p->file_loaded_now; }));
    // Nothing seeks in this block, so the position near 30 comes from the stored record. The upper
    // bound leaves room for the playback that goes on while polling.
    ASSERT_TRUE(poll_until(*p, [&] { return p->time_pos >= 29; }));
    EXPECT_LT(p->time_pos, 45);
  }
}

TEST_F(PlayerTest, FrameStepsMoveOneFrameAndStayPaused) {
  ASSERT_TRUE(qmtest::make_video_clip(dir_ / "steps.mkv", 10));
  auto p = start(dir_ / "steps.mkv");
  ASSERT_TRUE(p->has_library()) << p->error_text.value_or("");
  // Paused where it is: a seek still under way would swallow the step.
  ASSERT_TRUE(poll_until(*p, [&] { return p->time_pos > 0.5; }));
  p->toggle_pause();
  ASSERT_TRUE(poll_until(*p, [&] { return p->paused; }));
  // Read only once the pause has taken effect, so both steps are measured from a position that no
  // longer moves.
  const double at = p->time_pos;
  // The clip has 10 frames a second.
  p->command({"frame-step"});
  // One frame at 10 per second is 0.1 s. The tolerance of 0.01 is far below that, so no step or a
  // double step would not pass.
  ASSERT_TRUE(poll_until(*p, [&] { return std::abs(p->time_pos - (at + 0.1)) < 0.01; })) << at << " " << p->time_pos;
  p->command({"frame-back-step"});
  ASSERT_TRUE(poll_until(*p, [&] { return std::abs(p->time_pos - at) < 0.01; })) << at << " " << p->time_pos;
  EXPECT_TRUE(p->paused);
}

TEST_F(PlayerTest, BrokenFileShowsCannotPlayAndTheNextFileClearsIt) {
  qmtest::EnglishTexts english;
  ASSERT_TRUE(qmtest::make_video_clip(dir_ / "b.mkv"));
  qmtest::write_file(dir_ / "a.mp4", "not a video");
  auto p = start(dir_ / "a.mp4");
  // Only a.mp4 was opened; the other video in its folder joins the playlist. a.mp4 comes first, so
  // next() leads to b.mkv.
  ASSERT_EQ(p->playlist.size(), 2u);
  ASSERT_TRUE(poll_until(*p, [&] { return p->error_text.has_value(); }));
  EXPECT_TRUE(p->error_text->starts_with("Cannot play: ")) << *p->error_text;
  // While an error is shown the picture stays hidden, even with enough room and visibility asked
  // for.
  p->place_child(0, 0, 100, 100, 1.0f, true);
  EXPECT_EQ(p->child_state, ChildWindowState::Hidden);
  p->next();
  EXPECT_EQ(p->index, 1u);
  ASSERT_TRUE(poll_until(*p, [&] { return !p->error_text && p->dims_known; }));
  // From the last entry next() goes round to the first.
  p->next();
  EXPECT_EQ(p->index, 0u);
}

TEST_F(PlayerTest, MissingLibraryIsShownAndNothingNeedsIt) {
  qmtest::EnglishTexts english;
  // Neither the video nor the library exists. The wake-up callback is empty as well, so setup has
  // to cope with all three.
  auto p = VideoPlayer::open(dir_ / "x.mkv", {}, false);
  p->setup(parent_, {dir_ / "libmpv.so.2", {}});
  EXPECT_FALSE(p->has_library());
  EXPECT_EQ(p->child_state, ChildWindowState::NoWindow);
  ASSERT_TRUE(p->error_text);
  EXPECT_TRUE(p->error_text->starts_with("Cannot load ")) << *p->error_text;
  // The volume is the player's own value and can change without a library, while a pause needs
  // something that plays and so stays off.
  p->set_volume(50);
  EXPECT_EQ(p->volume, 50);
  p->toggle_pause();
  EXPECT_FALSE(p->paused);
  p->next();
  EXPECT_EQ(p->index, 0u);
}

// Found neither beside the program nor on the system: the library is
// missing, said in the interface language; nothing needs it.
TEST_F(PlayerTest, LibraryFoundNowhereIsNamedAsMissing) {
  // Runs once in each interface language, as the message is made during setup.
  for (const bool en : {true, false}) {
    qmtest::ScopedAppLanguage language(en ? 1 : 0);
    auto p = VideoPlayer::open(dir_ / "x.mkv", {}, false);
    // No path is given, only a name that no system search will find. This is the case with a
    // message of its own, unlike the explicit path of the test above.
    VideoLibrarySource nowhere;
    nowhere.library_name = "libmpv-quillmoor-absent.so.2";
    p->setup(parent_, nowhere);
    EXPECT_FALSE(p->has_library());
    EXPECT_EQ(p->child_state, ChildWindowState::NoWindow);
    ASSERT_TRUE(p->error_text);
    EXPECT_EQ(*p->error_text,
              en ? "libmpv-quillmoor-absent.so.2 was not found next to Quillmoor (reinstall the Full edition)."
                 : "libmpv-quillmoor-absent.so.2 est introuvable a cote de Quillmoor (reinstaller l'edition Full).");
  }
}

// Found on the system by its name but not a usable library: the load's own
// text, not the missing-library one.
TEST_F(PlayerTest, ALibraryFoundOnTheSystemThatFailsSaysWhy) {
  qmtest::ScopedAppLanguage language(1);
  auto p = VideoPlayer::open(dir_ / "x.mkv", {}, false);
  VideoLibrarySource stub;
  // A name with a slash is opened from the working folder: as found by the
  // system's search, not beside the program.
  stub.library_name = fs::relative(QM_MPV_STUB).string();
  // ctest may run in the stub's own folder.
  if (stub.library_name.find('/') == std::string::npos) stub.library_name = "./" + stub.library_name;
  // Without a slash the loader would search the system folders for the name, and the test would
  // end in the missing-library message instead.
  ASSERT_NE(stub.library_name.find('/'), std::string::npos);
  p->setup(parent_, stub);
  EXPECT_FALSE(p->has_library());
  ASSERT_TRUE(p->error_text);
  // The same text that load_libmpv gives for this stub, passed on unchanged.
  EXPECT_EQ(*p->error_text, "Function missing from libmpv: mpv_error_string");
}

}  // namespace
}  // namespace quillmoor
