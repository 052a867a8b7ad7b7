// Starts the real program under the test X server with a private HOME, and
// closes it the way a window manager does (WM_DELETE_WINDOW).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The text of a record without its time stamp.
std::string record(const std::string& line) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
  EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  return line.size() > 24 ? line.substr(24) : line;
}

class Display {
 public:
  Display() : d_(XOpenDisplay(nullptr)) {
    // Windows of other tests come and go while we look: ignore their errors
    // instead of letting Xlib end the process.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() {
    if (d_) XCloseDisplay(d_);
  }
  ::Display* get() const { return d_; }

  // The top-level window named "Quillmoor" that belongs to `pid`.
  std::optional<Window> find(pid_t pid) {
    Atom pid_atom = XInternAtom(d_, "_NET_WM_PID", True);
    if (pid_atom == None) return std::nullopt;
    Window root_ret, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root_ret, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success && data && count == 1 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        char* name = nullptr;
        if (XFetchName(d_, children[i], &name) && name && std::string(name) == "Quillmoor") found = children[i];
        if (name) XFree(name);
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  void request_close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &ev);
    XFlush(d_);
  }

  std::pair<int, int> size(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    return {a.width, a.height};
  }

 private:
  ::Display* d_;
};

class Program {
 public:
  Program(const fs::path& out_dir, std::vector<std::string> args, std::vector<std::string> env_extra = {})
      : out_(out_dir / fmt("out")), err_(out_dir / fmt("err")) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_s{QM_EXE_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Mesa and the X libraries keep allocations until exit: not our leaks.
    std::vector<std::string> env_s = env_extra;
    env_s.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const auto& x : env_s) replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
      if (!replaced) env_s.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, QM_EXE_PATH, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
  }
  ~Program() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // The exit status once the process ended, or nothing after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
      else std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  std::string stderr_text() const { return qmtest::read_file(err_); }

 private:
  static int counter() {
    static int n = 0;
    return n++;
  }
  std::string fmt(const char* what) { return std::string(what) + std::to_string(counter()); }
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !display_.get()) GTEST_SKIP() << "no X server (scripts/test starts one)";
  }
  fs::path logs() const { return home_.root() / "state" / "quillmoor" / "logs"; }
  fs::path marker() const { return logs() / "session.lock"; }
  std::vector<std::string> log_lines() const { return lines_of(qmtest::read_file(logs() / "quillmoor.log")); }

  Window wait_for_window(Program& p) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (auto w = display_.find(p.pid())) return *w;
      if (p.wait(0ms)) break;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "no window; stderr: " << p.stderr_text();
    return 0;
  }

  void close_normally(Program& p, Window w) {
    display_.request_close(w);
    auto status = p.wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << p.stderr_text();
  }

  qmtest::IsolatedHome home_;
  Display display_;
};

TEST_F(Startup, StartLinesMarkerAndNormalClose) {
  fs::create_directories(home_.home() / "Docs");
  Program p(home_.root(), {(home_.home() / "missing").string(), (home_.home() / "Docs").string()});
  Window w = wait_for_window(p);
  ASSERT_NE(w, 0u);

  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u) << qmtest::read_file(logs() / "quillmoor.log");
  EXPECT_EQ(record(lines[0]), "INFO  [main] " + std::string(50, '='));
  EXPECT_EQ(record(lines[1]), "INFO  [main] Demarrage Quillmoor v0.46.2 (pid " + std::to_string(p.pid()) +
                                  ", linux x86_64)");
  EXPECT_EQ(qmtest::read_file(marker()), std::to_string(p.pid()));
  EXPECT_EQ(display_.size(w), std::make_pair(1440, 880));

  close_normally(p, w);
  lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(record(lines[2]), "INFO  [main] Arret normal");
  EXPECT_FALSE(fs::exists(marker()));
  // the exit saved the configuration, with the start path in the left pane
  std::string config = qmtest::read_file(home_.root() / "config" / "quillmoor" / "config.json");
  EXPECT_NE(config.find("\"left_path\": \"" + (home_.home() / "Docs").string() + "\""), std::string::npos) << config;
}

TEST_F(Startup, TerminatedRunLeavesTheMarkerAndTheNextStartWarns) {
  {
    Program first(home_.root(), {});
    ASSERT_NE(wait_for_window(first), 0u);
    kill(first.pid(), SIGTERM);
    auto status = first.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_EQ(qmtest::read_file(marker()), std::to_string(first.pid()));
  }
  auto before = log_lines().size();
  EXPECT_EQ(before, 2u);
  Program second(home_.root(), {});
  Window w = wait_for_window(second);
  ASSERT_NE(w, 0u);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(record(lines[before]).substr(13), std::string(50, '='));
  EXPECT_EQ(record(lines[before + 2]),
            "WARN  [main] La session precedente ne s'est pas terminee normalement (plantage ou processus arrete) : "
            "voir les lignes qui precedent et les fichiers crash-*.");
  EXPECT_EQ(qmtest::read_file(marker()), std::to_string(second.pid()));
  close_normally(second, w);
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(Startup, SmallConfiguredWindowOpensAtTheMinimum) {
  fs::create_directories(home_.root() / "config" / "quillmoor");
  qmtest::write_file(home_.root() / "config" / "quillmoor" / "config.json",
                     R"({"theme":"Light","window_size":[500,300],"lang":"En"})");
  Program p(home_.root(), {});
  Window w = wait_for_window(p);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(display_.size(w), std::make_pair(760, 480));
  close_normally(p, w);
}

TEST_F(Startup, StartsWithoutALogFolder) {
  // The state folder is a file: no log folder can be made.
  qmtest::write_file(home_.root() / "state-file", "");
  Program p(home_.root(), {}, {"XDG_STATE_HOME=" + (home_.root() / "state-file").string()});
  Window w = wait_for_window(p);
  ASSERT_NE(w, 0u);
  close_normally(p, w);
  EXPECT_FALSE(fs::exists(logs()));
  EXPECT_TRUE(fs::exists(home_.root() / "config" / "quillmoor" / "config.json"));
}

TEST_F(Startup, FrameworkFailureIsAnErrorOnStandardError) {
  Program p(home_.root(), {}, {"DISPLAY=:4095"});
  auto status = p.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
  auto err = lines_of(p.stderr_text());  // libraries may have spoken first
  ASSERT_FALSE(err.empty());
  EXPECT_TRUE(err.back().starts_with("Error: ")) << p.stderr_text();
  EXPECT_EQ(log_lines().size(), 2u);        // nothing logged about the failure
  EXPECT_TRUE(fs::exists(marker()));       // the next start will warn
}

}  // namespace
