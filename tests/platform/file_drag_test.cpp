// Dragging files out to another program: a GTK 3 window (a drop target that
// is not ours) receives the URIs over the real XDND exchange; the pointer is
// driven with xdotool on the same X server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "private_xvfb.h"
#include "peer_skip.h"
#include "platform/child_process.h"
#include "platform/file_drag.h"
#include "temp_dir.h"
#include "wait.h"

#include <X11/Xlib.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

TEST(FileUriList, PercentEncodesEverythingButUnreservedBytesAndSlashes) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/tmp/plain-name_1.txt~", "file:///tmp/plain-name_1.txt~"},
      {"/tmp/a b#c?d%e", "file:///tmp/a%20b%23c%3Fd%25e"},
      {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
      {"/tmp/line\nbreak", "file:///tmp/line%0Abreak"},
  };
  // Each URI, the last one included, ends in CRLF. Escaping goes byte by byte, so the two UTF-8
  // bytes of é become %C3%A9.
  for (const Case& c : cases) EXPECT_EQ(file_uri_list({c.path}), std::string(c.uri) + "\r\n") << c.path;
  EXPECT_EQ(file_uri_list({"/a", "/b"}), "file:///a\r\nfile:///b\r\n");
}

// Runs xdotool to its end and demands exit code 0. The assertions leave only this function, so
// callers that can't go on after a failure wrap it in ASSERT_NO_FATAL_FAILURE.
void xdotool_run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = platform::run_child_captured(argv);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->exit_code, 0) << r->err;
}

// Gives an empty string while the file doesn't exist yet, which lets the tests poll it before the
// target has written anything.
std::string drag_report_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets up both ends of a drag on a private X server: a plain source window owned by this process
// and a GTK target in a Python child, which writes what it sees to a report file. xdotool moves
// the pointer, begin_drag runs the drag on a worker thread, and finish_drag joins it before the
// results are read.
class FileDragOut : public ::testing::Test {
 protected:
  std::optional<qmtest::PrivateXvfb> xvfb_;
  void SetUp() override {
    QM_REQUIRE_DISPLAY();
    QM_REQUIRE_PROGRAM("xdotool", "xdotool");
    if (!qmtest::program_on_path("python3") ||
        platform::run_child_captured({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"})
                .value_or(platform::ChildOutput{})
                .exit_code != 0)
      QM_SKIP_WITHOUT_PEER("python3-gi with gir1.2-gtk-3.0 is not installed (listed in deps/debian-test.txt)");
    // Xlib needs this before a connection is shared between threads; display_ is later used by the
    // worker as well.
    XInitThreads();
    // A server of its own: on the shared one another test's window may sit
    // under the pointer and take the press.
    xvfb_.emplace();
    ASSERT_FALSE(xvfb_->name().empty()) << "Xvfb did not start";
    // A null name opens the server that DISPLAY names, so this follows the start of the private
    // one.
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // The source: a plain window at the top left that takes the press.
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving or framing the window, so it covers 0 to 200 both ways
    // and the tests can use fixed points.
    attrs.override_redirect = True;
    XChangeWindowAttributes(display_, source_, CWOverrideRedirect, &attrs);
    XSelectInput(display_, source_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask);
    XMapRaised(display_, source_);
    // Makes the server handle the requests so far, so the window is in place before xdotool, a
    // separate client, presses on it.
    XSync(display_, False);
    put("one file.txt", "first");
    put("two.txt", "second");
  }
  void TearDown() override {
    // The target and the source window go before the server they live on.
    if (target_) target_->kill();
    if (display_) {
      XDestroyWindow(display_, source_);
      XCloseDisplay(display_);
    }
    xvfb_.reset();
  }
  void put(const char* name, const char* text) { std::ofstream(dir_.path() / name) << text; }
  fs::path file(const char* name) const { return dir_.path() / name; }
  std::string report() const { return drag_report_text(report_); }

  void start_target() {
    auto child = platform::start_child({{"/usr/bin/python3", std::string(QM_SOURCE_DIR) + "/tests/platform/xdnd_drop_target.py",
                                         report_.string(), "400", "100", "300", "300"}});
    ASSERT_TRUE(child.has_value()) << child.error();
    target_ = std::move(*child);
    // The target writes "ready" itself; moving the pointer earlier could miss its window.
    ASSERT_TRUE(qmtest::eventually([&] { return report().find("ready") != std::string::npos; }))
        << "the GTK window never showed";
  }

  // Presses over the source and runs the drag on a thread of its own, as the
  // window's loop would; returns once the drag owns the XDND selection.
  void begin_drag(std::vector<fs::path> paths) {
    // The point lies inside the source window, and --sync waits until the pointer has really moved
    // before the button goes down.
    ASSERT_NO_FATAL_FAILURE(xdotool_run({"mousemove", "--sync", "50", "50"}));
    ASSERT_NO_FATAL_FAILURE(xdotool_run({"mousedown", "1"}));
    XEvent ev;
    ASSERT_TRUE(qmtest::eventually([&] {
      // Takes events off the queue until the press turns up; others before it, such as an expose,
      // are dropped.
      while (XPending(display_)) {
        XNextEvent(display_, &ev);
        if (ev.type == ButtonPress) return true;
      }
      return false;
    })) << "the source never saw the press";
    // The worker writes result_, released_at_ and calls_ without a lock, so the test may read them
    // only after finish_drag.
    worker_ = std::thread([this, paths = std::move(paths)] {
      result_ = drag_files_out(NativeWindow{display_, source_}, paths, &picture_, [this](int x, int y) {
        released_at_ = {x, y};
        ++calls_;
      });
    });
    // A second connection asks about the selection, because the worker is busy with display_. The
    // source window owning XdndSelection is the sign that the drag is running.
    Display* watcher = XOpenDisplay(nullptr);
    Atom selection = XInternAtom(watcher, "XdndSelection", False);
    const bool owned = qmtest::eventually([&] { return XGetSelectionOwner(watcher, selection) == source_; });
    // Closed before the assertion so that a failure doesn't leave the connection open.
    XCloseDisplay(watcher);
    ASSERT_TRUE(owned) << "the drag never began";
  }
  void finish_drag() {
    if (worker_.joinable()) worker_.join();
  }

  qmtest::TempDir dir_;
  fs::path report_ = dir_.path() / "report.txt";
  Display* display_ = nullptr;
  Window source_ = 0;
  std::optional<platform::ChildProcess> target_;
  std::thread worker_;
  // 2 x 2 pixels of four bytes make the 16 bytes here.
  DragPicture picture_{2, 2, std::vector<uint8_t>(16, 200)};
  std::expected<void, DragFailure> result_;
  // No point on the screen is negative, so -1 shows that the callback hasn't run.
  std::array<int, 2> released_at_{-1, -1};
  int calls_ = 0;
};

TEST_F(FileDragOut, AnotherProgramReceivesExactlyTheDraggedFilesAndNothingMoves) {
  ASSERT_NO_FATAL_FAILURE(start_target());
  ASSERT_NO_FATAL_FAILURE(begin_drag({file("one file.txt"), file("two.txt")}));
  xdotool_run({"mousemove", "500", "200"});
  ASSERT_TRUE(qmtest::eventually([&] {
    // A drag source reports positions as the pointer moves, so a single jump could come too early
    // to be noticed. Each turn nudges it by one pixel until the target notes a motion.
    xdotool_run({"mousemove_relative", "--", "1", "1"});
    return report().find("motion") != std::string::npos;
  })) << "the target never saw the drag: " << report();
  xdotool_run({"mouseup", "1"});
  finish_drag();
  ASSERT_TRUE(result_.has_value()) << result_.error().text;
  // The target fetches the data and writes its report in its own process, so this waits for its
  // last line.
  ASSERT_TRUE(qmtest::eventually([&] { return report().find("done") != std::string::npos; })) << report();
  // The files must arrive in the order given, with the space as %20, and "done" directly after
  // them rules out a further URI.
  const std::string expected = "uri file://" + file("one file.txt").parent_path().string() + "/one%20file.txt\nuri file://" +
                               file("two.txt").string() + "\ndone\n";
  EXPECT_NE(report().find(expected), std::string::npos) << report();
  EXPECT_EQ(calls_, 1);
  // The nudges make the exact point unknown, but starting from 500 and only growing, it can't be
  // below 400.
  EXPECT_GE(released_at_[0], 400);
  EXPECT_TRUE(fs::exists(file("one file.txt")));
  EXPECT_TRUE(fs::exists(file("two.txt")));
}

TEST_F(FileDragOut, ReleasedOverOurOwnWindowOnlyReportsThePoint) {
  ASSERT_NO_FATAL_FAILURE(start_target());
  ASSERT_NO_FATAL_FAILURE(begin_drag({file("two.txt")}));
  // Still inside the 200 x 200 source window, so the button is released without touching the
  // target.
  xdotool_run({"mousemove", "120", "80"});
  xdotool_run({"mouseup", "1"});
  finish_drag();
  ASSERT_TRUE(result_.has_value()) << result_.error().text;
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(released_at_, (std::array<int, 2>{120, 80}));
  // The window sits at the screen's origin, so only the scale of 2 matters: 120 / 2 = 60 and 80 /
  // 2 = 40.
  auto inside = screen_to_client_point(NativeWindow{display_, source_}, 120, 80, 2.0f);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(*inside, (std::array<float, 2>{60.0f, 40.0f}));
  // The toolkit still gets the button's release from the queue.
  bool release_seen = false;
  while (XPending(display_)) {
    XEvent ev;
    XNextEvent(display_, &ev);
    release_seen |= ev.type == ButtonRelease;
  }
  EXPECT_TRUE(release_seen);
  EXPECT_EQ(report().find("uri "), std::string::npos) << report();
}

TEST_F(FileDragOut, EscapeCancelsWithoutADropButStillReportsThePoint) {
  ASSERT_NO_FATAL_FAILURE(start_target());
  ASSERT_NO_FATAL_FAILURE(begin_drag({file("two.txt")}));
  xdotool_run({"mousemove", "520", "220"});
  ASSERT_TRUE(qmtest::eventually([&] {
    xdotool_run({"mousemove_relative", "--", "1", "1"});
    return report().find("motion") != std::string::npos;
  })) << report();
  // Escape is sent while the button is still held and the target has seen the drag, so a cancel
  // that came through as a drop would show in the report.
  xdotool_run({"key", "Escape"});
  finish_drag();
  // The button is let go only after the drag has ended, so this release can't be what ended it.
  xdotool_run({"mouseup", "1"});
  ASSERT_TRUE(result_.has_value()) << result_.error().text;
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(report().find("uri "), std::string::npos) << report();
}

TEST(FileDragOutFailures, UnresolvedPathsAndForeignWindowsFailBeforeAnyDrag) {
  int calls = 0;
  // The path is missing too, but the absent window is reported first.
  auto missing = drag_files_out(NativeWindow{}, {"/no/such/file"}, nullptr, [&](int, int) { ++calls; });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, DragFailure::Kind::Other);  // no window at all
  if (qmtest::has_display()) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // With a real window the same path is what fails, and it has a kind of its own.
    auto unresolved = drag_files_out(NativeWindow{d, DefaultRootWindow(d)}, {"/no/such/file"}, nullptr,
                                     [&](int, int) { ++calls; });
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().kind, DragFailure::Kind::UnresolvedPath);
    EXPECT_FALSE(screen_to_client_point(NativeWindow{d, 0x7ffffff0}, 1, 1, 1.0f).has_value());
    XCloseDisplay(d);
  }
  // The callback reports where a drag ended, so it must stay silent when none began.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quillmoor
