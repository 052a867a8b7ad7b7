// The real program under the test X server: two folders on the command line,
// keys sent with xdotool, a screenshot, an idle window that sleeps, and a
// normal close that stores the panes' folders.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "config.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// pid of a spawned process; killed if the test ends before it does.
class Spawned {
 public:
  Spawned(std::vector<std::string> argv_s, const fs::path& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s{"ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=") env_s.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Spawned() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout; !status_ && std::chrono::steady_clock::now() < end;) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
      else std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

int run(std::vector<std::string> argv, const fs::path& err) {
  Spawned s(std::move(argv), err);
  auto st = s.wait(30s);
  return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

// Top-level window "Quillmoor" of `pid`.
std::optional<Window> find_window(::Display* d, pid_t pid) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data && count == 1 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name && std::string(name) == "Quillmoor") found = children[i];
      if (name) XFree(name);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

TEST(AppWindow, TwoFoldersKeysScreenshotIdleAndNormalClose) {
  if (run({"xdotool", "version"}, "/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  // A private X server: the suite's shared one has other tests' windows
  // taking the keyboard focus while we type.
  const int number = 300 + getpid() % 600;
  const std::string display = ":" + std::to_string(number);
  Spawned xvfb({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "/dev/null");
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
  ASSERT_TRUE(wait_until([&] { return fs::exists(socket); }, 20s)) << "Xvfb did not start";
  setenv("DISPLAY", display.c_str(), 1);
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  qmtest::IsolatedHome home;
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
  ASSERT_TRUE(wait_until([&] { return (w = find_window(d, p.pid())).has_value(); }, 60s))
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

  auto key = [&](const char* k) {
    run({"xdotool", "windowfocus", wid}, "/dev/null");  // no window manager: --sync may never see it
    ASSERT_EQ(run({"xdotool", "key", "--delay", "60", k}, home.root() / "xdotool.txt"), 0)
        << qmtest::read_file(home.root() / "xdotool.txt");
    std::this_thread::sleep_for(150ms);
  };
  key("Down");  // from ".." to note.txt
  key("F5");    // copy to the other pane
  EXPECT_TRUE(wait_until([&] { return fs::exists(b / "note.txt"); }, 30s)) << "F5 did not copy";
  key("Tab");
  key("F9");
  key("ctrl+shift+1");  // empty slot: the layout is saved
  EXPECT_TRUE(wait_until([&] { return quillmoor::load_config().sessions.at(0).has_value(); }, 10s));
  quillmoor::AppConfig saved = quillmoor::load_config();
  ASSERT_TRUE(saved.sessions.at(0).has_value());
  EXPECT_EQ(saved.sessions[0]->active_side, quillmoor::PaneSide::Right);
  EXPECT_EQ(saved.sessions[0]->left.tabs.at(0).path, a);
  key("F9");
  std::this_thread::sleep_for(500ms);

  const fs::path shot = fs::path(QM_TEST_TMP) / "e2e_main_window.png";
  EXPECT_EQ(run({"import", "-window", wid, shot.string()}, "/dev/null"), 0);
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u);

  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = *w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, *w, False, NoEventMask, &ev);
  XFlush(d);
  auto status = p.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  quillmoor::AppConfig after = quillmoor::load_config();
  EXPECT_EQ(after.left_path, a);
  EXPECT_EQ(after.right_path, b);
  XCloseDisplay(d);
}

}  // namespace
