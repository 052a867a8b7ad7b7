// Starts the real program under the test X server with a private HOME, and
// closes it the way a window manager does (WM_DELETE_WINDOW).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "peer_skip.h"
#include "temp_dir.h"
#include "x11_session.h"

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

// The suite's X server, whose other windows come and go while we look: their
// errors are ignored instead of letting Xlib end the process.
class Display {
 public:
  Display() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; }); }
  ~Display() {
    if (d_) XCloseDisplay(d_);
  }
  ::Display* get() const { return d_; }

  std::pair<int, int> size(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    return {a.width, a.height};
  }

  // The size a window of `want` opens at: one larger than the screen is fitted
  // to it on its first frame (16 points smaller, not below 400 x 300).
  std::pair<int, int> opened_size(std::pair<int, int> want) const {
    const int sw = DisplayWidth(d_, DefaultScreen(d_)), sh = DisplayHeight(d_, DefaultScreen(d_));
    if (want.first > sw - 16) want.first = std::max(sw - 16, 400);
    if (want.second > sh - 16) want.second = std::max(sh - 16, 300);
    return want;
  }

 private:
  ::Display* d_;
};

// The program with `args`, its standard error kept in a file of its own.
class Program {
 public:
  Program(const fs::path& out_dir, std::vector<std::string> args, std::vector<std::string> env_extra = {})
      : err_(out_dir / ("err" + std::to_string(counter()))), process_(with_exe(std::move(args)), err_, std::move(env_extra)) {}
  pid_t pid() const { return process_.pid(); }
  // The exit status once the process ended, or nothing after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout) { return process_.wait(timeout); }
  std::string stderr_text() const { return qmtest::read_file(err_); }

 private:
  static int counter() {
    static int n = 0;
    return n++;
  }
  static std::vector<std::string> with_exe(std::vector<std::string> args) {
    args.insert(args.begin(), QM_EXE_PATH);
    return args;
  }
  fs::path err_;
  qme2e::Spawned process_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_DISPLAY();
    if (!display_.get()) QM_SKIP_WITHOUT_PEER("cannot open the X display " << std::getenv("DISPLAY"));
  }
  fs::path logs() const { return home_.root() / "state" / "quillmoor" / "logs"; }
  fs::path marker() const { return logs() / "session.lock"; }
  std::vector<std::string> log_lines() const { return lines_of(qmtest::read_file(logs() / "quillmoor.log")); }

  Window wait_for_window(Program& p) {
    for (auto end = std::chrono::steady_clock::now() + qme2e::kStepLimit; std::chrono::steady_clock::now() < end;) {
      if (auto w = qme2e::find_window(display_.get(), p.pid())) return *w;
      if (p.wait(0ms)) break;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "no window; stderr: " << p.stderr_text();
    return 0;
  }

  void close_normally(Program& p, Window w) {
    qme2e::send_close(display_.get(), w);
    auto status = p.wait(qme2e::kStepLimit);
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
  EXPECT_EQ(record(lines[1]), "INFO  [main] Demarrage Quillmoor v" QM_VERSION " (pid " + std::to_string(p.pid()) +
                                  ", linux x86_64)");
  EXPECT_EQ(qmtest::read_file(marker()), std::to_string(p.pid()));
  EXPECT_EQ(display_.size(w), display_.opened_size({1440, 880}));

  close_normally(p, w);
  lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(record(lines[2]), "INFO  [main] Arret normal");
  EXPECT_FALSE(fs::exists(marker()));
  // the exit saved the configuration, with the start path in the left pane
  std::string config = qmtest::read_file(home_.root() / "config" / "quillmoor" / "config.json");
  EXPECT_NE(config.find("\"left_path\": \"" + (home_.home() / "Docs").string() + "\""), std::string::npos) << config;
}

TEST_F(Startup, AKilledRunLeavesTheMarkerAndTheNextStartWarns) {
  {
    Program first(home_.root(), {});
    ASSERT_NE(wait_for_window(first), 0u);
    kill(first.pid(), SIGKILL);
    auto status = first.wait(qme2e::kStepLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "status " << *status;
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

struct CloseSignal {
  int number;
  const char* name;
};
void PrintTo(const CloseSignal& c, std::ostream* os) { *os << c.name; }

class StartupSignals : public Startup, public ::testing::WithParamInterface<CloseSignal> {};

// A session that logs out (SIGTERM, SIGHUP), `kill PID` and Ctrl+C or a
// closed terminal (SIGINT) close the program as its window's close does,
// within a few seconds: the panes' folders and settings saved, "Arret
// normal" logged, the marker gone; the next start does not warn.
TEST_P(StartupSignals, ASignalToCloseClosesAsTheWindowDoes) {
  fs::create_directories(home_.home() / "Docs");
  {
    Program first(home_.root(), {(home_.home() / "Docs").string()});
    ASSERT_NE(wait_for_window(first), 0u);
    ASSERT_EQ(kill(first.pid(), GetParam().number), 0);
    auto status = first.wait(5s);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after " << GetParam().name;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << first.stderr_text();
  }
  EXPECT_FALSE(fs::exists(marker()));
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(record(lines.back()), "INFO  [main] Arret normal");
  const std::string config = qmtest::read_file(home_.root() / "config" / "quillmoor" / "config.json");
  EXPECT_NE(config.find("\"left_path\": \"" + (home_.home() / "Docs").string() + "\""), std::string::npos) << config;
  const size_t before = lines.size();
  Program second(home_.root(), {});
  Window w = wait_for_window(second);
  ASSERT_NE(w, 0u);
  lines = log_lines();
  for (size_t i = before; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("WARN"), std::string::npos) << "the next start warns: " << lines[i];
  close_normally(second, w);
}

INSTANTIATE_TEST_SUITE_P(Signals, StartupSignals,
                         ::testing::Values(CloseSignal{SIGTERM, "SIGTERM"}, CloseSignal{SIGHUP, "SIGHUP"},
                                           CloseSignal{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
  auto err = lines_of(p.stderr_text());  // libraries may have spoken first
  ASSERT_FALSE(err.empty());
  EXPECT_TRUE(err.back().starts_with("Error: ")) << p.stderr_text();
  EXPECT_EQ(log_lines().size(), 2u);        // nothing logged about the failure
  EXPECT_TRUE(fs::exists(marker()));       // the next start will warn
}

}  // namespace
