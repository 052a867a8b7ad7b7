// The flows a user runs most, on the real program in a real window under a
// private X server: delete with its confirmation, F2 rename, extraction from
// the context menu, drag and drop between the panes, connecting to an SFTP
// server through the connection dialog and downloading with F5, and closing
// the window or SIGTERM (a request to close) while a copy or move waits for an answer. Each step waits for
// the frames the window draws in answer (then a quiet while) or for the file
// it makes; widgets are found by the dark theme's colours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <iostream>
#include <set>
#include <thread>

#include "config/config.h"
#include "peer_skip.h"
#include "ssh_servers.h"
#include "temp_dir.h"
#include "x11_session.h"
#include "x11_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qme2e::Box;
using qme2e::Shot;

// The dark theme's colours the searches look for.
constexpr uint32_t kPanel = 0x12141C;       // floating windows and menus
constexpr uint32_t kBorder = 0x1E212B;      // outlines and separators
constexpr uint32_t kAccent = 0x5B84E8;      // fill of the confirming button
constexpr uint32_t kAccentSoft = 0x16203A;  // the cursor's and selected rows
constexpr uint32_t kDanger = 0xE85147;      // fill of the destructive button
constexpr uint32_t kField = 0x10121A;       // fill of text fields
constexpr int kWidth = 1200, kHeight = 760;  // inside the 1280 x 800 screen

void put(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  qmtest::write_file(p, content);
}

class WindowFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PROGRAM("xdotool", "xdotool");
    x_.emplace();
    ASSERT_NE(x_->display(), nullptr);
    fs::create_directories(work());
    fs::create_directories(other());
  }
  void TearDown() override {
    if (!HasFailure()) return;
    if (shot_) qme2e::save_ppm(*shot_, fs::path(QM_TEST_TMP) / (test_name() + ".ppm"));
    std::cerr << "the program's log:\n" << qmtest::read_file(home_.root() / "state/quillmoor/logs/quillmoor.log");
  }
  static std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  fs::path work() const { return home_.root() / "work"; }
  fs::path other() const { return home_.root() / "other"; }
  ::Display* d() const { return x_->display(); }

  // Starts the program on work (left) and other (right), waits for its first
  // frames and parks the pointer where it hovers nothing.
  void start(bool write_config = true) {
    if (write_config) save_start_config();
    program_.emplace(std::vector<std::string>{QM_EXE_PATH}, home_.root() / ("err-" + std::to_string(starts_++)));
    std::optional<Window> w;
    ASSERT_TRUE(qme2e::wait_until([&] { return (w = qme2e::find_window(d(), program_->pid())).has_value(); }, qme2e::kStepLimit))
        << stderr_text();
    window_ = *w;
    input_.emplace(d(), window_, home_.root() / "xdotool.txt");
    frames_.emplace(d(), window_, program_->pid());
    ASSERT_TRUE(frames_->ready()) << "no Damage extension on the X server";
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(kWidth - 4, kHeight - 4); }, "started", qme2e::kStepLimit));
    ASSERT_EQ(shot_->width, kWidth);
  }
  void save_start_config() {
    quillmoor::AppConfig config = quillmoor::default_config();
    config.hide_about_on_startup = true;
    config.lang = quillmoor::Lang::En;
    config.theme = quillmoor::Theme::Dark;
    config.window_size = {float(kWidth), float(kHeight)};
    config.left_path = work();
    config.right_path = other();
    ASSERT_TRUE(quillmoor::save_config(config));
  }
  std::string stderr_text() const { return qmtest::read_file(home_.root() / ("err-" + std::to_string(starts_ - 1))); }

  // Does `act`, then waits until the program has drawn its outcome: a frame
  // after the input, then a while without one.
  void then_see(const std::function<bool()>& act, const std::string& what, std::chrono::seconds limit = qme2e::kStepLimit) {
    frames_->forget();
    ASSERT_TRUE(act()) << what << ": " << input_->log_text();
    ASSERT_TRUE(frames_->drawn_then_quiet(600ms, limit)) << what << ": the window drew nothing, or never settled (" << frames_->last_failure() << ")";
    shot_ = qme2e::capture(d(), window_);
    ASSERT_FALSE(shot_->empty()) << what << ": cannot read the window";
    keep_shot(what);
  }
  void key(const char* keys) {
    then_see([&] { return input_->key(keys); }, keys);
  }

  // QM_E2E_SHOTS=1 keeps every step's picture under the test folder.
  void keep_shot(const std::string& what) {
    if (!std::getenv("QM_E2E_SHOTS")) return;
    std::string name = test_name() + "-" + std::to_string(steps_++) + "-" + what;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)) && ch != '-'; }, '_');
    qme2e::save_ppm(*shot_, fs::path(QM_TEST_TMP) / (name + ".ppm"));
  }

  // The listing rows lie in the left or right half, below the path bar; the
  // left half starts past the sidebar, whose drive row is lit like a cursor.
  Box half(bool left) const { return {left ? 240 : kWidth / 2, 100, left ? kWidth / 2 : kWidth - 1, kHeight - 60}; }
  // The row of the cursor: the one wide accent_soft fill of the half.
  Box cursor_row(bool left) const {
    Box row = qme2e::filled_box(*shot_, kAccentSoft, 200, 10, half(left));
    EXPECT_FALSE(row.empty()) << "no cursor row in the " << (left ? "left" : "right") << " pane";
    EXPECT_LT(row.y1 - row.y0, 40) << "not one row";
    return row;
  }
  // Moves the cursor down n rows from "..".
  void cursor_down(int rows) {
    for (int i = 0; i < rows; ++i) key("Down");
  }
  // Presses on the first file's row and pulls: the program's native drag
  // begins (it draws nothing until the button goes up).
  void start_dragging_the_first_file() {
    ASSERT_NO_FATAL_FAILURE(cursor_down(1));
    const Box row = cursor_row(true);
    const int x = row.x0 + 60, y = row.cy();
    // Over the row its preview tooltip follows the pointer: each step shows.
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(x, y); }, "hovering the row"));
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->press(); }, "pressing on the row"));
    ASSERT_TRUE(input_->move(x + 40, y));
    ASSERT_TRUE(eventually([&] {
      return XGetSelectionOwner(d(), XInternAtom(d(), "XdndSelection", False)) == window_;
    })) << "the drag never began";
  }
  void click_box(const Box& b, const char* what) {
    ASSERT_FALSE(b.empty()) << what << " not found";
    then_see([&] { return input_->click(b.cx(), b.cy()); }, what);
  }

  // Keys held down together (a chord) while the window draws, then let go
  // in reverse: the interface library reads a key as held or not once a
  // frame, so a chord sent in one burst can come and go unseen. While keys
  // are held the window may keep drawing, so that wait is for frames only.
  void held(const std::vector<std::string>& keys) {
    std::string what;
    // Forgotten before the presses, not after: the frame they cause may be
    // the last one (Enter closing a dialog leaves nothing to redraw).
    frames_->forget();
    for (const std::string& k : keys) {
      what += (what.empty() ? "" : "+") + k;
      ASSERT_TRUE(input_->key_down(k)) << what;
    }
    // As long as then_see waits: a window still baking the glyphs of what
    // was typed shows no frame, and under load that takes seconds.
    ASSERT_TRUE(frames_->drawn_then_quiet(0ms, qme2e::kStepLimit)) << what << ": the window drew nothing";
    ASSERT_NO_FATAL_FAILURE(then_see([&] {
      bool up = true;
      for (auto k = keys.rbegin(); k != keys.rend(); ++k) up = input_->key_up(*k) && up;
      return up;
    }, what));
  }
  // The pointer rests on (x, y), then the button goes down and up with the
  // window drawing in between, as under a hand: a move and a click in one
  // burst can reach a button of the interface library within one frame,
  // where it is not taken. The window may be busy after the release.
  void press_and_release(int x, int y, const std::string& what) {
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(x, y); }, what + ": over it"));
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->press(); }, what + ": pressed"));
    ASSERT_TRUE(input_->release()) << what;
  }
  // Two frames drawn from now, in a window that may never go quiet.
  bool two_frames() {
    for (int i = 0; i < 2; ++i) {
      frames_->forget();
      if (!frames_->drawn_then_quiet(0ms, qme2e::kStepLimit)) return false;
    }
    return true;
  }
  static bool eventually(const std::function<bool()>& done) { return qme2e::wait_until(done, qme2e::kStepLimit); }
  // `seen` on the last picture, else on new pictures of the window until it
  // holds (30 s): what a step drew is judged on what is on screen, not on the
  // one frame that happened to follow the input.
  bool looks_like(const std::function<bool()>& seen) {
    if (shot_ && !shot_->empty() && seen()) return true;
    return eventually([&] {
      shot_ = qme2e::capture(d(), window_);
      return !shot_->empty() && seen();
    });
  }

  // Closes the window as a window manager does and expects a clean exit.
  void close_normally() {
    qme2e::send_close(d(), window_);
    auto status = program_->wait(qme2e::kStepLimit);
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << stderr_text();
  }

  qmtest::IsolatedHome home_;
  std::optional<qme2e::PrivateDisplay> x_;
  std::optional<qme2e::Spawned> program_;
  std::optional<qme2e::Input> input_;
  std::optional<qme2e::FrameWatch> frames_;
  std::optional<Shot> shot_;
  Window window_ = 0;
  int starts_ = 0;
  int steps_ = 0;
};

TEST_F(WindowFlows, DeleteAsksFirstThenMovesTheFileToTheTrash) {
  put(work() / "doomed.txt", "bye");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  ASSERT_NO_FATAL_FAILURE(key("Delete"));
  // Asking deletes nothing.
  EXPECT_TRUE(fs::exists(work() / "doomed.txt"));
  ASSERT_NO_FATAL_FAILURE(click_box(qme2e::filled_box(*shot_, kDanger, 30, 20, qme2e::centred_dialog_area(*shot_)), "the Recycle bin button"));
  ASSERT_TRUE(eventually([&] { return !fs::exists(work() / "doomed.txt"); })) << "the file is still there";
  const fs::path trash = home_.root() / "data" / "Trash";
  EXPECT_EQ(qmtest::read_file(trash / "files" / "doomed.txt"), "bye");
  EXPECT_NE(qmtest::read_file(trash / "info" / "doomed.txt.trashinfo").find("Path=" + (work() / "doomed.txt").string()),
            std::string::npos);
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// The new name is typed in Hebrew and Arabic with an emoji (above U+FFFF,
// which the framework's own text queue cannot carry).
TEST_F(WindowFlows, F2RenamesTheFileUnderTheCursor) {
  put(work() / "draft.txt", "words");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  ASSERT_NO_FATAL_FAILURE(key("F2"));
  ASSERT_NO_FATAL_FAILURE(held({"ctrl", "a"}));
  const std::string name = "final \u05E9\u05DC\u05D5\u05DD \u0646\u0635 \U0001F389.txt";
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->type(name); }, "typing the new name"));
  ASSERT_NO_FATAL_FAILURE(held({"Return"}));
  ASSERT_TRUE(eventually([&] { return fs::exists(work() / name); })) << "not renamed";
  EXPECT_FALSE(fs::exists(work() / "draft.txt"));
  EXPECT_EQ(qmtest::read_file(work() / name), "words");
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// A quick Ctrl+A that comes while the program is busy (a slow frame) is
// read in one go, Ctrl already up when the A is handled: it still selects
// the field's text.
TEST_F(WindowFlows, AQuickCtrlChordReachesTheFieldWithItsCtrl) {
  put(work() / "draft.txt", "words");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  ASSERT_NO_FATAL_FAILURE(key("F2"));
  ASSERT_NO_FATAL_FAILURE(key("End"));
  ASSERT_EQ(kill(program_->pid(), SIGSTOP), 0);
  const bool sent = input_->key("ctrl+a");
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return kill(program_->pid(), SIGCONT) == 0; }, "Ctrl+A while busy"));
  ASSERT_TRUE(sent) << input_->log_text();
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->type("final.txt"); }, "typing the new name"));
  ASSERT_NO_FATAL_FAILURE(held({"Return"}));
  ASSERT_TRUE(eventually([&] { return !fs::exists(work() / "draft.txt"); })) << "not renamed";
  EXPECT_TRUE(fs::exists(work() / "final.txt"));
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// A click that changes a button's tooltip (the hidden-files switch's) shows
// the new text at its own size with no further input.
TEST_F(WindowFlows, ATooltipTheClickChangedIsSizedToItsNewText) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int x = 900, y = 19;  // the hidden-files switch in the top toolbar
  // The tooltip's outline: the one run of the border colour below the
  // toolbar that is wider than a button and narrower than a bar.
  auto tooltip = [&] {
    Box found;
    for (int row = 36; row < 120; ++row)
      for (int col = 0; col < kWidth;) {
        int end = col;
        while (end < kWidth && shot_->at(end, row) == kBorder) ++end;
        if (end - col > 100 && end - col < kWidth / 2) found = Box{col, row, end - 1, row};
        col = end + 1;
      }
    return found;
  };
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(x, y); }, "hovering the switch"));
  const Box hidden = tooltip();
  ASSERT_FALSE(hidden.empty()) << "no tooltip";
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(x, y); }, "the click"));
  const Box after_click = tooltip();
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(x + 1, y); }, "a pixel further"));
  const Box settled = tooltip();
  ASSERT_FALSE(settled.empty()) << "no tooltip";
  EXPECT_NE(settled.x1 - settled.x0, hidden.x1 - hidden.x0) << "the text did not change";
  EXPECT_EQ(after_click.x1 - after_click.x0, settled.x1 - settled.x0) << "the tooltip kept its old size after the click";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

TEST_F(WindowFlows, ExtractHereFromTheContextMenu) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  put(home_.root() / "src/a.txt", "alpha");
  put(home_.root() / "src/sub/b.txt", "beta");
  ASSERT_EQ(qme2e::run({"sh", "-c", "cd '" + (home_.root() / "src").string() + "' && zip -qr '" +
                                         (work() / "bundle.zip").string() + "' a.txt sub"},
                       home_.root() / "zip.txt"),
            0);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  const Box row = cursor_row(true);
  const int x = row.x0 + 80, y = row.cy();
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(x, y, 3); }, "the right click"));
  // The menu opens at the pointer: its fill (and its separators) reach right
  // and down from there; its items are the lines of text inside.
  Box menu{x, y, x, y};
  auto in_menu = [&](int px, int py) { uint32_t c = shot_->at(px, py); return c == kPanel || c == kBorder; };
  while (menu.x1 + 1 < kWidth && in_menu(menu.x1 + 1, y + 3)) ++menu.x1;
  while (menu.y1 + 1 < kHeight && in_menu(x + 3, menu.y1 + 1)) ++menu.y1;
  ASSERT_GT(menu.x1 - menu.x0, 100) << "no menu";
  auto lines = qme2e::bright_bands(*shot_, 0xC0, menu);
  // Open, Edit, Rename, Add to favorites | Extract here, Extract to... | Delete | Properties
  ASSERT_EQ(lines.size(), 8u) << "menu lines in " << menu.x0 << "," << menu.y0 << " - " << menu.x1 << "," << menu.y1;
  const int item_y = (lines[4].first + lines[4].second) / 2;
  ASSERT_TRUE(input_->click(menu.x0 + 60, item_y));
  ASSERT_TRUE(eventually([&] { return fs::exists(work() / "bundle/sub/b.txt"); })) << "nothing extracted";
  EXPECT_EQ(qmtest::read_file(work() / "bundle/a.txt"), "alpha");
  EXPECT_EQ(qmtest::read_file(work() / "bundle/sub/b.txt"), "beta");
  EXPECT_TRUE(fs::exists(work() / "bundle.zip"));
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

TEST_F(WindowFlows, DraggingAFileOntoTheOtherPaneAsksThenCopies) {
  put(work() / "carry.txt", "cargo");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(start_dragging_the_first_file());
  const Box right = half(false);
  ASSERT_TRUE(input_->move(right.cx(), right.cy())) << "carrying it over the other pane";
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->release(); }, "dropping it"));
  EXPECT_FALSE(fs::exists(other() / "carry.txt")) << "copied before the answer";
  ASSERT_NO_FATAL_FAILURE(click_box(qme2e::filled_box(*shot_, kAccent, 30, 20, qme2e::centred_dialog_area(*shot_)), "the Copy button"));
  ASSERT_TRUE(eventually([&] { return fs::exists(other() / "carry.txt"); })) << "not copied";
  EXPECT_EQ(qmtest::read_file(other() / "carry.txt"), "cargo");
  EXPECT_EQ(qmtest::read_file(work() / "carry.txt"), "cargo");
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// Another program (a GTK 3 window that records what it receives) takes the
// dragged files as URIs; nothing is moved or copied by the program.
TEST_F(WindowFlows, DraggingAFileOutGivesAnotherProgramItsUri) {
  if (qme2e::run({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"}, home_.root() / "gi.txt") != 0)
    QM_SKIP_WITHOUT_PEER("python3-gi with gir1.2-gtk-3.0 is not installed (listed in deps/debian-test.txt)");
  put(work() / "out going.txt", "parcel");
  ASSERT_NO_FATAL_FAILURE(start());
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(d(), window_, DefaultRootWindow(d()), 0, 0, &wx, &wy, &child);
  // The target covers the empty lower part of the left pane: no folder row
  // and not the other pane, so the program itself drops nothing there.
  const int tx = wx + 60, ty = wy + kHeight - 300;
  const fs::path report = home_.root() / "drop-report.txt";
  qme2e::Spawned target({"/usr/bin/python3", std::string(QM_SOURCE_DIR) + "/tests/platform/xdnd_drop_target.py",
                         report.string(), std::to_string(tx), std::to_string(ty), "300", "200"},
                        home_.root() / "target-err.txt");
  ASSERT_TRUE(eventually([&] { return qmtest::read_file(report).find("ready") != std::string::npos; }))
      << qmtest::read_file(home_.root() / "target-err.txt");
  ASSERT_NO_FATAL_FAILURE(start_dragging_the_first_file());
  int step = 0;
  ASSERT_TRUE(eventually([&] {
    input_->move(tx - wx + 150 + (step++ % 2), ty - wy + 100);
    return qmtest::read_file(report).find("motion") != std::string::npos;
  })) << "the target never saw the drag";
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->release(); }, "dropping it on the other program"));
  ASSERT_TRUE(eventually([&] { return qmtest::read_file(report).find("done") != std::string::npos; }))
      << qmtest::read_file(report);
  EXPECT_NE(qmtest::read_file(report).find("uri file://" + work().string() + "/out%20going.txt\ndone"),
            std::string::npos)
      << qmtest::read_file(report);
  EXPECT_EQ(qmtest::read_file(work() / "out going.txt"), "parcel");
  EXPECT_EQ(std::distance(fs::directory_iterator(other()), fs::directory_iterator()), 0) << "the program copied it";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// ---- connecting to a server ----

// The text fields of the centred dialog, top to bottom: the runs of rows
// that hold a wide stretch of the field fill.
std::vector<Box> dialog_fields(const Shot& s) {
  std::vector<Box> out;
  const int x0 = kWidth / 2 - 260, x1 = kWidth / 2 + 260;
  for (int y = kHeight / 2 - 260; y < kHeight / 2 + 260; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = x0; x <= x1; ++x)
      if (s.at(x, y) == kField) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    // A run that reaches the scan's edge is a path bar behind the dialog.
    if (count < 120 || first <= x0 || last >= x1) continue;
    if (!out.empty() && out.back().y1 == y - 1) {
      out.back().y1 = y;
    } else {
      out.push_back({first, y, last, y});
    }
  }
  std::erase_if(out, [](const Box& b) { return b.y1 - b.y0 < 10; });  // lines, not fields
  return out;
}

// An SFTP server serving `served` with its one file, and the connection
// form opened and filled in for it (host, port, user, password): what is
// left is to press Connect.
class ConnectionFlows : public WindowFlows {
 protected:
  void serve_and_fill_in_the_form(const std::string& content) {
    QM_REQUIRE_PROGRAM("rclone", "rclone");
    QM_REQUIRE_PROGRAM("ssh-keygen", "openssh-client");
    const fs::path served = home_.root() / "served", scratch = home_.root() / "sftp";
    fs::create_directories(served);
    fs::create_directories(scratch);
    put(served / "fetch.bin", content);
    ASSERT_TRUE(qmtest::make_host_key(scratch / "key").has_value());
    auto server = qmtest::start_rclone_sftp(served, scratch, scratch / "key");
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    put(work() / "local.txt", "here");
    ASSERT_NO_FATAL_FAILURE(start());
    // A first key gives the window the keyboard.
    ASSERT_NO_FATAL_FAILURE(cursor_down(1));
    ASSERT_NO_FATAL_FAILURE(held({"ctrl", "n"}));
    // The picture of the key-up's frame may still show the form coming in
    // (a busy machine draws it over several frames): look again until it is whole.
    std::vector<Box> fields;
    ASSERT_TRUE(looks_like([&] { return (fields = dialog_fields(*shot_)).size() == 5; }))
        << "host, port, user, password, remote folder: " << fields.size() << " fields";
    const std::string typed[] = {"127.0.0.1", std::to_string(server_->port()), "u", "p"};
    for (size_t i = 0; i < std::size(typed); ++i) {
      // Clicked at its right end, a field puts its cursor after its text ("22").
      const Box& f = fields[i];
      ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(f.x1 - 4, f.cy()); }, "a text field"));
      for (int times = 0; i == 1 && times < 2; ++times) ASSERT_NO_FATAL_FAILURE(held({"BackSpace"}));
      ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->type(typed[i]); }, "typing " + typed[i]));
    }
    // Down to above the status bar, whose free-space figure changes with
    // whatever else writes to the disk.
    below_ = Box{0, fields.back().y1 + 1, kWidth - 1, kHeight - 60};
    ASSERT_TRUE(looks_like([&] { return !(connect_ = qme2e::filled_box(*shot_, kAccent, 30, 20, below_)).empty(); }))
        << "no Connect button";
  }
  // While it connects the dialog redraws every frame: watch for the key
  // question's Accept button instead of a quiet window.
  bool key_question_shows(Box& accept) {
    return eventually([&] {
      shot_ = qme2e::capture(d(), window_);
      if (shot_->empty()) return false;
      accept = qme2e::filled_box(*shot_, kAccent, 30, 20, below_);
      return !accept.empty() && (accept.cy() != connect_.cy() || accept.cx() != connect_.cx());
    });
  }

  std::optional<qmtest::ServerProcess> server_;
  Box below_, connect_;
};

TEST_F(ConnectionFlows, ConnectsToAnSftpServerThroughTheDialogAndDownloadsWithF5) {
  const std::string bytes = std::string("remote\0bytes\r\n", 14) + std::string(5000, 'z');
  ASSERT_NO_FATAL_FAILURE(serve_and_fill_in_the_form(bytes));
  ASSERT_NO_FATAL_FAILURE(press_and_release(connect_.cx(), connect_.cy(), "Connect"));
  Box accept;
  ASSERT_TRUE(key_question_shows(accept)) << "no host key question";
  EXPECT_FALSE(fs::exists(home_.root() / "config/quillmoor/known_hosts")) << "remembered before the answer";
  ASSERT_TRUE(input_->move(accept.cx(), accept.cy()) && two_frames() && input_->press() && two_frames());
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->release(); }, "accepting the key"));
  EXPECT_NE(qmtest::read_file(home_.root() / "config/quillmoor/known_hosts").find("ssh-ed25519"), std::string::npos);

  // The server's root opens in the left pane with the cursor on its one file.
  ASSERT_NO_FATAL_FAILURE(key("F5"));
  ASSERT_TRUE(eventually([&] { return fs::exists(other() / "fetch.bin") && qmtest::read_file(other() / "fetch.bin") == bytes; }))
      << "not downloaded";
  ASSERT_NO_FATAL_FAILURE(close_normally());
  const quillmoor::AppConfig saved = quillmoor::load_config();
  ASSERT_EQ(saved.remote_favorites.size(), 1u);
  EXPECT_EQ(saved.remote_favorites[0].label, "u@127.0.0.1");
  EXPECT_EQ(saved.remote_favorites[0].port, server_->port());
  EXPECT_TRUE(saved.remote_favorites[0].password_protected.has_value()) << "saved without its password";
  EXPECT_EQ(qmtest::read_file(quillmoor::config_path()).find("\"p\""), std::string::npos) << "the password in clear";
}

// ---- input as the window's loop gets it ----

}  // namespace

// From libX11's XKB part; its header does not build next to the others here.
extern "C" int XkbSetAutoRepeatRate(::Display* display, unsigned int device, unsigned int delay_ms,
                                    unsigned int interval_ms);

namespace {

constexpr unsigned kXkbCoreKeyboard = 0x0100;

// How many jobs the queue started: one log line each.
size_t jobs_started(const fs::path& home) {
  const std::string log = qmtest::read_file(home / "state/quillmoor/logs/quillmoor.log");
  size_t n = 0;
  for (size_t at = log.find("Demarrage operation"); at != std::string::npos; at = log.find("Demarrage operation", at + 1)) ++n;
  return n;
}

// A key held a little while repeats (the X server's auto-repeat, made fast
// here so that an 80 ms press repeats as on a slow frame): the command still
// runs once.
TEST_F(WindowFlows, AHeldF5CopiesOnceThoughTheKeyRepeats) {
  put(work() / "once.txt", "one");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(XkbSetAutoRepeatRate(d(), kXkbCoreKeyboard, 20, 10));
  XAutoRepeatOn(d());
  XSync(d(), False);
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  ASSERT_TRUE(input_->key_down("F5"));
  std::this_thread::sleep_for(120ms);  // a press as long as a hand's, well past the repeat delay
  ASSERT_TRUE(input_->key_up("F5"));
  ASSERT_TRUE(eventually([&] { return fs::exists(other() / "once.txt"); })) << "not copied";
  ASSERT_TRUE((shot_ = qme2e::wait_for_still(d(), window_, qme2e::kStepLimit)));
  EXPECT_EQ(jobs_started(home_.root()), 1u);
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// `xdotool click`: the press and the release come between two frames. The
// click acts, and what it changed is drawn, with no further input.
TEST_F(WindowFlows, APlainClickOnAButtonShowsItsResultWithoutFurtherInput) {
  put(work() / "inside.txt", "x");
  ASSERT_NO_FATAL_FAILURE(start());
  // The left pane's "parent folder" button, at 100 % in a 1200 x 760 window.
  const int up_x = 335, up_y = 147;
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(up_x, up_y); }, "over the parent folder button"));
  const Box rows = half(true);
  const uint64_t before = qme2e::region_fingerprint(d(), window_, rows.x0, rows.y0 + 40, rows.x1 - rows.x0, 200);
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(up_x, up_y); }, "the plain click"));
  EXPECT_NE(qme2e::region_fingerprint(d(), window_, rows.x0, rows.y0 + 40, rows.x1 - rows.x0, 200), before)
      << "the listing on screen is still the folder's";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// Names in scripts the program's own faces lack take their glyphs from the
// system's faces, added to the atlas when a name first needs them (which
// takes a good part of a second). No picture shows them as boxes: the first
// picture that shows a name, after opening its folder or when it arrives by
// itself while the window idles, is already the one that stays, and a later
// frame draws nothing different.
TEST_F(WindowFlows, NamesAndTypedTextInNewScriptsAreWholeInTheFirstPictureThatShowsThem) {
  put(work() / "scripts" / "\xE5\x9C\xB0\xE5\x9B\xB3 \xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 \xF0\x9F\x8C\x8D.txt", "a");
  put(work() / "scripts" / "\xE6\xA1\x9C.txt", "b");
  put(work() / "plain.txt", "x");
  ASSERT_NO_FATAL_FAILURE(start());
  // The left pane right of the sidebar, whose free space figures follow the
  // disk's.
  const Box rows = half(true);
  const int pane_x = 240;
  auto listing = [&] {
    return qme2e::region_fingerprint(d(), window_, pane_x, rows.y0, rows.x1 - pane_x, rows.y1 - rows.y0);
  };
  // The first picture that differs, read as soon as the window shows it.
  auto first_change = [&](uint64_t before, const std::function<bool()>& act) {
    uint64_t now = before;
    EXPECT_TRUE(act());
    for (auto end = std::chrono::steady_clock::now() + qme2e::kStepLimit; now == before && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(2ms);
      now = listing();
    }
    EXPECT_NE(now, before) << "the names never showed";
    return now;
  };
  int corner = kWidth - 4;  // where start() left the pointer
  auto expect_it_stays = [&](uint64_t first, const char* what) {
    ASSERT_TRUE(frames_->stays(listing, 3, qme2e::kStepLimit)) << what << ": the names never settled";
    const uint64_t settled = listing();
    EXPECT_EQ(first, settled) << what << ": the first picture that showed the names was not the one that stayed";
    // A frame for nothing: the pointer moves within the empty corner.
    corner = corner == kWidth - 4 ? kWidth - 6 : kWidth - 4;
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(corner, kHeight - 6); }, "another frame"));
    EXPECT_EQ(listing(), settled) << what << ": a later frame drew the names differently";
  };

  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  uint64_t first = first_change(listing(), [&] { return input_->key("Return"); });
  ASSERT_NO_FATAL_FAILURE(expect_it_stays(first, "opening the folder"));

  // Another program makes a name while the window idles, whole at once (a
  // file written in place could be listed again when its size changes).
  put(other() / "made.txt", "c");
  first = first_change(listing(), [&] {
    fs::rename(other() / "made.txt",
               work() / "scripts" / "\xE9\x9B\xAA\xE5\xB1\xB1 \xD8\xB4\xD9\x85\xD8\xB3 \xF0\x9F\x8E\x88.txt");
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(expect_it_stays(first, "a name arriving"));

  // Typed characters in a script seen for the first time make the atlas
  // grow between two keys: none is lost or doubled, and they show as
  // themselves (boxes for missing glyphs would look alike in any order).
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(work() / "scripts")) names.insert(e.path().filename().string());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  // The dialog, in the middle of the window (away from the sidebar's free space figures).
  auto field = [&] { return qme2e::region_fingerprint(d(), window_, kWidth / 2 - 300, kHeight / 2 - 150, 600, 300); };
  auto retype = [&](const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(held({"ctrl", "a"}));
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->type(text); }, "typing " + text));
  };
  ASSERT_NO_FATAL_FAILURE(key("F2"));
  const std::string moonlight = "\xE6\x9C\x88\xE5\x85\x89", light_moon = "\xE5\x85\x89\xE6\x9C\x88";
  ASSERT_NO_FATAL_FAILURE(retype(moonlight));
  const uint64_t as_typed = field();
  ASSERT_NO_FATAL_FAILURE(retype(light_moon));
  EXPECT_NE(field(), as_typed) << "the typed characters do not show as themselves";
  // A new glyph again with the first key, the others typed behind it.
  const std::string typed = "\xE5\xB7\x9D" + moonlight + "\xE6\xB5\xB7.txt";
  ASSERT_NO_FATAL_FAILURE(retype(typed));
  ASSERT_NO_FATAL_FAILURE(held({"Return"}));
  ASSERT_TRUE(eventually([&] { return fs::exists(work() / "scripts" / typed); })) << "not renamed as typed";
  std::set<std::string> now;
  for (const auto& e : fs::directory_iterator(work() / "scripts")) now.insert(e.path().filename().string());
  EXPECT_EQ(now.size(), names.size());
  std::vector<std::string> gone;
  std::set_difference(names.begin(), names.end(), now.begin(), now.end(), std::back_inserter(gone));
  EXPECT_EQ(gone.size(), 1u) << "one name replaced by the typed one";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// Connect is clicked once and nothing else is touched: the key question
// shows by itself, the pane behind it takes no key, and once the key is
// accepted the server's tab shows by itself.
TEST_F(ConnectionFlows, AConnectionShowsItsQuestionAndItsTabWithoutInputAndTheQuestionTakesEveryKey) {
  ASSERT_NO_FATAL_FAILURE(serve_and_fill_in_the_form("remote"));
  ASSERT_TRUE(input_->click(connect_.cx(), connect_.cy()));
  Box accept;
  ASSERT_TRUE(key_question_shows(accept)) << "the key question never showed";
  // Keys that would copy, move or delete the file under the cursor behind it.
  for (const char* k : {"F5", "F6", "Delete", "F8", "Return"}) {
    ASSERT_TRUE(input_->key_down(k) && two_frames() && input_->key_up(k) && two_frames()) << k;
  }
  EXPECT_EQ(jobs_started(home_.root()), 0u) << "a key reached the pane behind the question";
  EXPECT_TRUE(fs::is_empty(other()));
  EXPECT_EQ(qmtest::read_file(work() / "local.txt"), "here");
  ASSERT_TRUE(input_->click(accept.cx(), accept.cy()));
  ASSERT_TRUE(eventually([&] {
    return qmtest::read_file(home_.root() / "config/quillmoor/known_hosts").find("ssh-ed25519") != std::string::npos;
  })) << "the key was not accepted";
  // With no input: the form goes by itself once the connection is made (a
  // busy machine may keep the window still a while before that).
  shot_.reset();
  EXPECT_TRUE(looks_like([&] { return dialog_fields(*shot_).empty(); })) << "the connection form is still on screen";
  EXPECT_TRUE(qme2e::filled_box(*shot_, kDanger, 30, 20, qme2e::centred_dialog_area(*shot_)).empty()) << "a deletion is being asked";
  ASSERT_NO_FATAL_FAILURE(key("F5"));
  ASSERT_TRUE(eventually([&] { return qmtest::read_file(other() / "fetch.bin") == "remote"; })) << "not downloaded";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// A refused attempt puts its error line into the form, which then grows: the
// frame that lays out the new size must be drawn too, with no input.
TEST_F(ConnectionFlows, ARefusedConnectionIsDrawnWholeWithoutInput) {
  ASSERT_NO_FATAL_FAILURE(serve_and_fill_in_the_form("remote"));
  server_.reset();  // nothing listens on the port any more
  ASSERT_TRUE(input_->click(connect_.cx(), connect_.cy()));
  // The attempt fails by itself; then the window keeps still (long enough
  // for a busy machine's frames to have come, short of the next input).
  ASSERT_TRUE(eventually([&] {
    return qmtest::read_file(home_.root() / "state/quillmoor/logs/quillmoor.log").find("Connexion distante refusee") !=
           std::string::npos;
  }))
      << "the attempt never ended";
  // The connecting thread writes that line before it hands the outcome to
  // the window: give it time to, or the still form before it reads as settled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Below the fields, where the error line and the buttons are (a field's
  // blinking cursor is above).
  auto below = [&] { return qme2e::region_fingerprint(d(), window_, below_.x0, below_.y0, below_.x1 - below_.x0, below_.y1 - below_.y0); };
  ASSERT_TRUE(frames_->stays(below, 3, qme2e::kStepLimit)) << "the form never settled";
  const uint64_t settled = below();
  // A key that changes nothing only makes the program draw again.
  ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->key_down("Shift_L") && input_->key_up("Shift_L"); }, "Shift"));
  EXPECT_EQ(below(), settled) << "the form was shown half laid out until an input came";
  ASSERT_NO_FATAL_FAILURE(close_normally());
}

// ---- ending the program while a transfer waits for an answer ----

// Every name below root, relative, with "F:" + content for files.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "D" : "F:" + qmtest::read_file(e.path());
  }
  return out;
}

struct EndCase {
  const char* name;
  bool move;     // F6 instead of F5
  bool sigterm;  // instead of closing the window
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }


class EndingDuringATransfer : public WindowFlows, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndingDuringATransfer, LeavesWholeFilesOnlyAndTheNextStartWorks) {
  const EndCase& c = GetParam();
  // batch/2.txt exists on the other side: the job copies 1.txt, then asks.
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) put(work() / "batch" / n, std::string("new ") + n);
  put(other() / "batch/2.txt", "old 2");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(cursor_down(1));
  // The queue repaints while the job runs: wait on the file, not on quiet.
  ASSERT_TRUE(input_->key(c.move ? "F6" : "F5")) << input_->log_text();
  ASSERT_TRUE(eventually([&] { return fs::exists(other() / "batch/1.txt"); })) << "the job did not start";
  ASSERT_TRUE((shot_ = qme2e::wait_for_still(d(), window_, qme2e::kStepLimit))) << "the conflict prompt never settled";

  if (c.sigterm) {
    // A request to close like the window's: the question is not waited for.
    ASSERT_EQ(kill(program_->pid(), SIGTERM), 0);
    auto status = program_->wait(5s);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n" << stderr_text();
  } else {
    ASSERT_NO_FATAL_FAILURE(close_normally());
  }
  EXPECT_FALSE(fs::exists(home_.root() / "state/quillmoor/logs/session.lock")) << "ended like a crash";

  // Whole files only, each one in one place at least, nothing half-written
  // or temporary left behind.
  auto there = tree(other()), here = tree(work());
  EXPECT_EQ(there["batch/1.txt"], "F:new 1.txt");
  EXPECT_EQ(there["batch/2.txt"], "F:old 2");  // never answered: never replaced
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) {
    const std::string rel = std::string("batch/") + n, want = std::string("F:new ") + n;
    const bool at_source = here.contains(rel), copied = there.contains(rel) && there[rel] == want;
    EXPECT_TRUE(at_source || copied) << rel << " is lost";
    if (at_source) {
      EXPECT_EQ(here[rel], want);
    }
    if (!c.move) {
      EXPECT_TRUE(at_source) << rel << " left the source of a copy";
    }
  }
  if (c.move) {
    EXPECT_FALSE(here.contains("batch/1.txt")) << "moved, so gone from the source";
  }
  for (const auto& [rel, what] : there) {
    EXPECT_TRUE(rel == "batch" || rel.starts_with("batch/")) << "unexpected " << rel;
    EXPECT_EQ(fs::path(rel).filename().string().find(".qmpart-"), std::string::npos) << "temporary left: " << rel;
  }

  // The next start opens its window on the same folders and closes cleanly.
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_NO_FATAL_FAILURE(close_normally());
  const quillmoor::AppConfig after = quillmoor::load_config();
  EXPECT_EQ(after.left_path, work());
  EXPECT_EQ(after.right_path, other());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingDuringATransfer,
                         ::testing::Values(EndCase{"window_closed_during_a_copy", false, false},
                                           EndCase{"sigterm_during_a_move", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
