// The real program under the test X server: an image opened from the pane in
// a viewer window of its own, the next picture of the folder, closing it
// (the main window keeps drawing its text and gets the keyboard back), and
// closing the main window while a viewer is open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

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

TEST(ViewerWindowE2e, OpensStepsClosesAndTheProgramEndsNormally) {
  qme2e::PrivateDisplay x;
  ::Display* d = x.display();
  ASSERT_NE(d, nullptr);
  QM_REQUIRE_PROGRAM("xdotool", "xdotool");
  QM_REQUIRE_PROGRAM("convert", "imagemagick");
  qmtest::IsolatedHome home;
  const fs::path pics = home.root() / "pics";
  fs::create_directories(pics);
  ASSERT_EQ(run({"convert", "-size", "320x240", "gradient:red-blue", (pics / "a.png").string()}, "/dev/null"), 0);
  ASSERT_EQ(run({"convert", "-size", "200x300", "xc:lime", (pics / "b.png").string()}, "/dev/null"), 0);
  std::optional<qme2e::Spawned> program;
  const std::optional<Window> main = qme2e::start_program_on(d, (pics / "a.png"), home.root() / "err.txt", program);
  ASSERT_TRUE(main.has_value()) << qmtest::read_file(home.root() / "err.txt");
  qme2e::Spawned& p = *program;
  auto keys_to = [&](Window w, const char* k) { ASSERT_TRUE(qme2e::keys_to_window(w, k)) << k; };
  // the cursor starts on a.png; wait until the window has settled
  auto settled = [&](Window w) {
    uint64_t last = 0;
    return wait_until([&] {
      uint64_t now = qme2e::window_fingerprint(d, w);
      bool same = now == last && now != 0;
      last = now;
      return same;
    }, qme2e::kStepLimit);
  };
  // The file names, right of their icons: anti-aliased text gives many
  // shades, rows without their text (a lost font texture) two or three.
  auto names_drawn = [&] { return qme2e::region_colours(d, *main, 262, 245, 150, 45) > 8; };
  ASSERT_TRUE(wait_until(names_drawn, qme2e::kStepLimit)) << "the main window never drew its names";
  settled(*main);
  EXPECT_EQ(run({"import", "-window", std::to_string(*main), (fs::path(QM_TEST_TMP) / "e2e_main_before_viewer.png").string()},
                "/dev/null"), 0);

  keys_to(*main, "Return");
  std::optional<Window> viewer;
  auto root_shot = [&](const char* name) {
    run({"import", "-window", "root", (fs::path(QM_TEST_TMP) / name).string()}, "/dev/null");
  };
  const bool opened = wait_until(
      [&] { return (viewer = qme2e::find_window_titled(d, p.pid(), "a.png \u2014 Quillmoor")).has_value(); }, qme2e::kStepLimit);
  if (!opened) root_shot("e2e_viewer_failed.png");
  ASSERT_TRUE(opened) << "Enter on a picture opened no viewer window";
  settled(*viewer);  // the picture has arrived
  const fs::path shot = fs::path(QM_TEST_TMP) / "e2e_viewer_window.png";
  EXPECT_EQ(run({"import", "-window", std::to_string(*viewer), shot.string()}, "/dev/null"), 0);

  keys_to(*viewer, "Right");
  EXPECT_TRUE(wait_until([&] { return qme2e::find_window_titled(d, p.pid(), "b.png \u2014 Quillmoor") == viewer; }, qme2e::kStepLimit))
      << "Right did not step to the next picture in the same window";

  keys_to(*viewer, "Escape");
  EXPECT_TRUE(wait_until([&] {
    return !qme2e::find_window_titled(d, p.pid(), "b.png \u2014 Quillmoor").has_value();
  }, qme2e::kStepLimit)) << "Escape did not close the viewer window";
  // The viewer's renderer let go of the shared font texture: the main
  // window's names must look as they did.
  EXPECT_TRUE(wait_until(names_drawn, qme2e::kStepLimit)) << "the main window lost its text";
  const fs::path main_shot = fs::path(QM_TEST_TMP) / "e2e_main_after_viewer.png";
  EXPECT_EQ(run({"import", "-window", std::to_string(*main), main_shot.string()}, "/dev/null"), 0);

  // The viewer had taken the keyboard from the main window: with no window
  // manager to pick another window, the program gives it back itself. A
  // key sent to whatever has the keyboard, the pointer away from the main
  // window, reaches the main window.
  Window focus = 0;
  int revert = 0;
  EXPECT_TRUE(wait_until([&] {
    XGetInputFocus(d, &focus, &revert);
    return focus == *main;
  }, qme2e::kStepLimit)) << "the keyboard went to window " << focus << ", not back to the main window";
  ASSERT_EQ(run({"xdotool", "mousemove", "0", "0"}, "/dev/null"), 0);
  ASSERT_EQ(run({"xdotool", "key", "--delay", "60", "Return"}, "/dev/null"), 0);
  ASSERT_TRUE(wait_until([&] { return qme2e::find_window_titled(d, p.pid(), "a.png \u2014 Quillmoor").has_value(); }, qme2e::kStepLimit))
      << "Enter did not reach the main window after the viewer closed";
  qme2e::send_close(d, *main);
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value()) << "closing the main window with a viewer open did not end the program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qmtest::read_file(home.root() / "err.txt");
}

// The shared-memory images the process has mapped (each a SysV segment, named
// by its id), as a driver that draws through them (Mesa's software one under
// Xvfb) keeps one per window it draws into.
std::set<std::string> shared_memory_images(pid_t pid) {
  std::set<std::string> ids;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/SYSV") != std::string::npos) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode;
      fields >> range >> perms >> offset >> device >> inode;
      ids.insert(inode);
    }
  return ids;
}

// The real program viewing an animation of six frames of 200 ms, one colour
// each, so that the middle of the picture tells them apart. Its frames are
// the tests' clock: no time limit decides anything but a failure to draw.
class AnimationInViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = x_.display();
    ASSERT_NE(d_, nullptr);
    QM_REQUIRE_PROGRAM("convert", "imagemagick");
    const fs::path gif = home_.root() / "frames.gif";
    ASSERT_EQ(run({"convert", "-delay", "20", "-size", "240x240", "xc:#e03030", "xc:#30c030", "xc:#3050e0",
                   "xc:#e0c020", "xc:#c030c0", "xc:#20c0c0", "-loop", "0", gif.string()},
                  "/dev/null"),
              0);
    main_ = qme2e::start_program_viewing(d_, gif, home_.root() / "err.txt", program_);
    ASSERT_TRUE(main_.has_value()) << qmtest::read_file(home_.root() / "err.txt");
    ASSERT_TRUE(wait_until([&] {
      return (viewer_ = qme2e::find_window_titled(d_, program_->pid(), "frames.gif \u2014 Quillmoor")).has_value();
    }, qme2e::kStepLimit)) << "--view opened no viewer window";
    ASSERT_TRUE(XGetWindowAttributes(d_, *viewer_, &viewer_size_));
    last_ = picture();
    // Two frame changes: the animation runs, and start-up has drawn its frames.
    ASSERT_TRUE(frames_shown(2)) << "the animation did not run";
  }

  // The middle of the area below the toolbar, where the picture sits.
  uint64_t picture() {
    return qme2e::region_fingerprint(d_, *viewer_, viewer_size_.width / 2 - 4, viewer_size_.height / 2 + 20, 8, 8);
  }
  // Waits until `count` more frames of the animation have been on screen.
  bool frames_shown(int count) {
    const int until = changes_ + count;
    return wait_until([&] {
      const uint64_t now = picture();
      if (now != 0 && now != last_) ++changes_, last_ = now;
      return changes_ >= until;
    }, qme2e::kStepLimit);
  }

  qme2e::PrivateDisplay x_;
  ::Display* d_ = nullptr;
  qmtest::IsolatedHome home_;
  std::optional<qme2e::Spawned> program_;
  std::optional<Window> main_, viewer_;
  XWindowAttributes viewer_size_{};
  uint64_t last_ = 0;
  int changes_ = 0;
};

// The main window, with nothing new to show, draws no frame for the
// animation's frames: a frame of the viewer's waits for nothing else. The
// main window settles from start-up within a few of them (a slow machine
// only takes more), then stays still for four in a row.
TEST_F(AnimationInViewer, DrawsOnlyTheViewerWindow) {
  qme2e::FrameWatch main_frames(d_, *main_);
  ASSERT_TRUE(main_frames.ready()) << "no Damage extension";
  main_frames.forget();
  int still = 0, frames = 0;
  for (; still < 4 && frames < 24; ++frames) {
    ASSERT_TRUE(frames_shown(1)) << "the animation stopped";
    still = main_frames.drawn_since() ? 0 : still + 1;
  }
  EXPECT_EQ(still, 4) << "the main window drew frames for the animation's frames (" << frames << " of them)";
}

// No window has its buffers made again for each frame: one GL context
// switched between the windows made the driver drop the window it left and
// build the one it entered, every frame.
TEST_F(AnimationInViewer, KeepsTheWindowsBuffers) {
  const std::set<std::string> images = shared_memory_images(program_->pid());
  if (images.empty()) GTEST_SKIP() << "the GL driver draws without shared-memory images: nothing to compare";
  ASSERT_TRUE(frames_shown(4)) << "the animation stopped";
  EXPECT_EQ(shared_memory_images(program_->pid()), images)
      << "the windows' shared-memory images were made again while the animation ran";
}

}  // namespace
