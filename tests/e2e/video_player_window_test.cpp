// The real program under the test X server: Enter on a video opens the player
// in a viewer window, the library draws the moving picture into it, Space
// pauses it and Escape closes the window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "config/config.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "x11_session.h"
#include "x11_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qme2e::run;
using qme2e::wait_until;

// A 30 s moving test picture.
void make_clip(const fs::path& path) {
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                 "testsrc=size=320x240:rate=25:duration=30", "-c:v", "mpeg4", path.string()},
                "/dev/null"),
            0);
}

TEST(VideoPlayerE2e, EnterPlaysTheVideoAndEscapeClosesIt) {
  qme2e::PrivateDisplay x;
  ::Display* d = x.display();
  ASSERT_NE(d, nullptr);
  QM_REQUIRE_PROGRAM("xdotool", "xdotool");
  QM_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  qmtest::IsolatedHome home;
  const fs::path vids = home.root() / "vids";
  fs::create_directories(vids);
  ASSERT_NO_FATAL_FAILURE(make_clip(vids / "clip.mp4"));
  std::optional<qme2e::Spawned> program;
  const std::optional<Window> main = qme2e::start_program_on(d, (vids / "clip.mp4"), home.root() / "err.txt", program);
  ASSERT_TRUE(main.has_value()) << qmtest::read_file(home.root() / "err.txt");
  qme2e::Spawned& p = *program;
  auto keys_to = [&](Window w, const char* k) { ASSERT_TRUE(qme2e::keys_to_window(w, k)) << k; };
  // The pane has drawn its file name before the key goes in.
  ASSERT_TRUE(wait_until([&] { return qme2e::region_colours(d, *main, 262, 245, 150, 45) > 8; }, qme2e::kStepLimit));
  keys_to(*main, "Return");
  std::optional<Window> viewer;
  ASSERT_TRUE(wait_until(
      [&] { return (viewer = qme2e::find_window_titled(d, p.pid(), "clip.mp4 \u2014 Quillmoor")).has_value(); }, qme2e::kStepLimit))
      << "Enter on a video opened no player window";
  // The test picture's colour bars in the middle of the window: the library draws.
  ASSERT_TRUE(wait_until([&] { return qme2e::region_colours(d, *viewer, 300, 200, 400, 200) > 5; }, qme2e::kStepLimit))
      << "no picture in the player window";
  // The clock of the test picture moves while it plays.
  const uint64_t first = qme2e::window_fingerprint(d, *viewer);
  EXPECT_TRUE(wait_until([&] { return qme2e::window_fingerprint(d, *viewer) != first; }, qme2e::kStepLimit)) << "the picture never moved";
  const fs::path shot = fs::path(QM_TEST_TMP) / "e2e_video_player.png";
  EXPECT_EQ(run({"import", "-window", "root", shot.string()}, "/dev/null"), 0);

  keys_to(*viewer, "Escape");
  EXPECT_TRUE(wait_until([&] { return !qme2e::find_window_titled(d, p.pid(), "clip.mp4 \u2014 Quillmoor").has_value(); },
                         qme2e::kStepLimit))
      << "Escape did not close the player window";
  qme2e::send_close(d, *main);
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qmtest::read_file(home.root() / "err.txt");
}


// Every player window sets the library up again: closed and opened again
// several times, and a second video opened while the first plays, each
// plays, and the program ends normally.
TEST(VideoPlayerE2e, ThePlayerOpensAgainAndAgainAndEachTimePlays) {
  qme2e::PrivateDisplay x;
  ::Display* d = x.display();
  ASSERT_NE(d, nullptr);
  QM_REQUIRE_PROGRAM("xdotool", "xdotool");
  QM_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  qmtest::IsolatedHome home;
  const fs::path vids = home.root() / "vids";
  fs::create_directories(vids);
  for (const char* name : {"a.mp4", "b.mp4"}) ASSERT_NO_FATAL_FAILURE(make_clip(vids / name));
  std::optional<qme2e::Spawned> program;
  const std::optional<Window> main = qme2e::start_program_on(d, vids / "a.mp4", home.root() / "err.txt", program);
  ASSERT_TRUE(main.has_value()) << qmtest::read_file(home.root() / "err.txt");
  qme2e::Spawned& p = *program;
  auto keys_to = [&](Window w, const char* k) { ASSERT_TRUE(qme2e::keys_to_window(w, k)) << k; };
  ASSERT_TRUE(wait_until([&] { return qme2e::region_colours(d, *main, 262, 245, 150, 45) > 8; }, qme2e::kStepLimit));
  // The player titled `name` shows the moving test picture.
  auto plays = [&](const std::string& name, int round) -> std::optional<Window> {
    std::optional<Window> viewer;
    EXPECT_TRUE(wait_until(
        [&] { return (viewer = qme2e::find_window_titled(d, p.pid(), name + " \u2014 Quillmoor")).has_value(); }, qme2e::kStepLimit))
        << "round " << round << ": no player window for " << name;
    if (!viewer) return std::nullopt;
    EXPECT_TRUE(wait_until([&] { return qme2e::region_colours(d, *viewer, 300, 200, 400, 200) > 5; }, qme2e::kStepLimit))
        << "round " << round << ": no picture";
    const uint64_t first = qme2e::window_fingerprint(d, *viewer);
    EXPECT_TRUE(wait_until([&] { return qme2e::window_fingerprint(d, *viewer) != first; }, qme2e::kStepLimit))
        << "round " << round << ": the picture never moved";
    return viewer;
  };
  auto closes = [&](Window viewer, const std::string& name) {
    keys_to(viewer, "Escape");
    EXPECT_TRUE(wait_until(
        [&] { return !qme2e::find_window_titled(d, p.pid(), name + " \u2014 Quillmoor").has_value(); }, qme2e::kStepLimit));
  };
  for (int round = 0; round < 3; ++round) {
    keys_to(*main, "Return");
    const std::optional<Window> viewer = plays("a.mp4", round);
    ASSERT_TRUE(viewer) << qmtest::read_file(home.root() / "err.txt");
    closes(*viewer, "a.mp4");
    ASSERT_FALSE(p.wait(0ms).has_value()) << "the program ended after round " << round;
  }
  // A second video while the first still plays: the window's player is
  // replaced, and the new one sets the library up beside what is left.
  keys_to(*main, "Return");
  ASSERT_TRUE(plays("a.mp4", 3));
  keys_to(*main, "Down");
  keys_to(*main, "Return");
  const std::optional<Window> second = plays("b.mp4", 4);
  ASSERT_TRUE(second) << qmtest::read_file(home.root() / "err.txt");
  closes(*second, "b.mp4");
  qme2e::send_close(d, *main);
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qmtest::read_file(home.root() / "err.txt");
}

}  // namespace
