// The real program under the test X server: an image opened from the pane in
// a viewer window of its own, the next picture of the folder, closing it
// (the main window keeps drawing its text and gets the keyboard back), and
// closing the main window while a viewer is open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "config/config.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "x11_session.h"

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

}  // namespace
