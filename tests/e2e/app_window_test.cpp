// The real program under the test X server: two folders on the command line,
// keys sent with xdotool, a screenshot, an idle window that sleeps, and a
// normal close that stores the panes' folders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/config.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "x11_session.h"
#include "x11_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qme2e::cpu_ticks;
using qme2e::find_window;
using qme2e::run;
using qme2e::Spawned;
using qme2e::wait_until;

TEST(AppWindow, TwoFoldersKeysScreenshotIdleAndNormalClose) {
  qme2e::PrivateDisplay x;
  ::Display* d = x.display();
  ASSERT_NE(d, nullptr);
  QM_REQUIRE_PROGRAM("xdotool", "xdotool");
  qmtest::IsolatedHome home;
  // What the program logged (the queue's start of the copy, an error shown)
  // tells a key that never arrived from a copy that never ended.
  struct LogOnFailure {
    fs::path log;
    ~LogOnFailure() {
      if (::testing::Test::HasFailure()) std::cerr << "the program's log:\n" << qmtest::read_file(log);
    }
  } log_on_failure{home.root() / "state/quillmoor/logs/quillmoor.log"};
  const fs::path a = home.root() / "alpha", b = home.root() / "beta";
  fs::create_directories(a);
  fs::create_directories(b);
  qmtest::write_file(a / "note.txt", "hello");
  quillmoor::AppConfig config = quillmoor::default_config();
  config.hide_about_on_startup = true;
  config.lang = quillmoor::Lang::En;
  config.right_path = b;  // the second folder: only the first argument opens a pane
  ASSERT_TRUE(quillmoor::save_config(config));

  Spawned p({QM_EXE_PATH, a.string(), b.string()}, home.root() / "err.txt");
  std::optional<Window> w;
  ASSERT_TRUE(wait_until([&] { return (w = find_window(d, p.pid())).has_value(); }, qme2e::kStepLimit))
      << qmtest::read_file(home.root() / "err.txt");
  const std::string wid = std::to_string(*w);
  // Idle: the loop sleeps in SDL_WaitEvent. Start-up (fonts, icons, a
  // sanitised build on a busy machine) may take a few seconds of CPU; after
  // that two seconds without input must cost under a quarter of a core,
  // where drawing continuously would burn all of it.
  long used = 0;
  bool idle = wait_until(
      [&] {
        long before = cpu_ticks(p.pid());
        std::this_thread::sleep_for(2s);
        used = cpu_ticks(p.pid()) - before;
        return used < sysconf(_SC_CLK_TCK) * 2 / 4;
      },
      40s);
  EXPECT_TRUE(idle) << "ticks over the last 2 idle seconds: " << used;

  // Each key is taken before the next is sent: the window shows its effect
  // (or, for keys that act on disk, the test waits for that instead).
  enum class Shows { Change, Elsewhere };
  auto key = [&](const char* k, Shows shows) {
    const uint64_t before = qme2e::window_fingerprint(d, *w);
    run({"xdotool", "windowfocus", wid}, "/dev/null");  // no window manager: --sync may never see it
    ASSERT_EQ(run({"xdotool", "key", "--delay", "60", k}, home.root() / "xdotool.txt"), 0)
        << qmtest::read_file(home.root() / "xdotool.txt");
    if (shows == Shows::Change) {
      EXPECT_TRUE(qme2e::wait_for_change(d, *w, before, qme2e::kStepLimit)) << k << " changed nothing in the window";
    }
  };
  key("Down", Shows::Change);  // from ".." to note.txt
  key("F5", Shows::Elsewhere);  // copy to the other pane
  if (!wait_until([&] { return fs::exists(b / "note.txt"); }, qme2e::kStepLimit)) {
    const fs::path picture = fs::path(QM_TEST_TMP) / "e2e_main_window_f5.ppm";
    qme2e::save_ppm(qme2e::capture(d, *w), picture);
    ADD_FAILURE() << "F5 did not copy; the window then: " << picture.string();
  }
  key("Tab", Shows::Change);
  key("F9", Shows::Change);  // the sidebar goes
  key("ctrl+shift+1", Shows::Elsewhere);  // empty slot: the layout is saved
  EXPECT_TRUE(wait_until([&] { return quillmoor::load_config().sessions.at(0).has_value(); }, qme2e::kStepLimit));
  quillmoor::AppConfig saved = quillmoor::load_config();
  ASSERT_TRUE(saved.sessions.at(0).has_value());
  EXPECT_EQ(saved.sessions[0]->active_side, quillmoor::PaneSide::Right);
  EXPECT_EQ(saved.sessions[0]->left.tabs.at(0).path, a);
  key("F9", Shows::Change);  // the sidebar comes back, then the picture

  const fs::path shot = fs::path(QM_TEST_TMP) / "e2e_main_window.png";
  EXPECT_EQ(run({"import", "-window", wid, shot.string()}, "/dev/null"), 0);
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u);

  qme2e::send_close(d, *w);
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  quillmoor::AppConfig after = quillmoor::load_config();
  EXPECT_EQ(after.left_path, a);
  EXPECT_EQ(after.right_path, b);
}

}  // namespace
