// The real program under the test X server: Enter on a PDF opens the PDF
// viewer in a window of its own, the page arrives rendered, Right goes to
// the next page, Escape closes, F3 opens it again, and the program ends
// normally with the engine still running.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>

#include "config/config.h"
#include "pdf_fixtures.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "x11_session.h"
#include "x11_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qme2e::run;
using qme2e::wait_until;

TEST(PdfViewerE2e, EnterRendersRightTurnsThePageEscapeCloses) {
  qme2e::PrivateDisplay x;
  ::Display* d = x.display();
  ASSERT_NE(d, nullptr);
  QM_REQUIRE_PROGRAM("xdotool", "xdotool");
  qmtest::IsolatedHome home;
  // What the program logged tells a slow page from a lost one.
  struct LogOnFailure {
    fs::path log;
    ~LogOnFailure() {
      if (::testing::Test::HasFailure()) std::cerr << "the program's log:\n" << qmtest::read_file(log);
    }
  } log_on_failure{home.root() / "state/quillmoor/logs/quillmoor.log"};
  const fs::path docs = home.root() / "docs";
  fs::create_directories(docs);
  // Page 1 mostly green, page 2 mostly blue: which page shows is plain to see.
  ASSERT_TRUE(qmtest::make_pdf(docs / "a.pdf", {{612, 792, {{72, 60, 20, "green page"}}, {{40, 80, 532, 660, 0, 1, 0}}},
                                                {612, 792, {{72, 60, 20, "blue page"}}, {{40, 80, 532, 660, 0, 0, 1}}}}));
  std::optional<qme2e::Spawned> program;
  const std::optional<Window> main = qme2e::start_program_on(d, (docs / "a.pdf"), home.root() / "err.txt", program);
  ASSERT_TRUE(main.has_value()) << qmtest::read_file(home.root() / "err.txt");
  qme2e::Spawned& p = *program;
  auto keys_to = [&](Window w, const char* k) { ASSERT_TRUE(qme2e::keys_to_window(w, k)) << k; };
  auto names_drawn = [&] { return qme2e::region_colours(d, *main, 262, 245, 150, 45) > 8; };
  ASSERT_TRUE(wait_until(names_drawn, qme2e::kStepLimit)) << "the main window never drew its names";

  const std::string title = "a.pdf \u2014 Quillmoor";
  keys_to(*main, "Return");
  std::optional<Window> viewer;
  ASSERT_TRUE(wait_until([&] { return (viewer = qme2e::find_window_titled(d, p.pid(), title)).has_value(); }, qme2e::kStepLimit))
      << "Enter on a PDF opened no viewer window";
  auto shows = [&](uint32_t rgb) {
    const qme2e::Shot s = qme2e::capture(d, *viewer);
    return !s.empty() && !qme2e::filled_box(s, rgb, 150, 100).empty();
  };
  const bool green = wait_until([&] { return shows(0x00FF00); }, qme2e::kStepLimit);
  qme2e::save_ppm(qme2e::capture(d, *viewer), fs::path(QM_TEST_TMP) / "e2e_pdf_viewer.ppm");
  ASSERT_TRUE(green) << "page 1 never showed rendered";

  keys_to(*viewer, "Right");
  EXPECT_TRUE(wait_until([&] { return shows(0x0000FF); }, qme2e::kStepLimit)) << "Right did not bring page 2 into view";

  keys_to(*viewer, "Escape");
  EXPECT_TRUE(wait_until([&] { return !qme2e::find_window_titled(d, p.pid(), title).has_value(); }, qme2e::kStepLimit))
      << "Escape did not close the viewer window";

  // F3 opens it again: the first engine was dropped and its flag freed.
  keys_to(*main, "F3");
  ASSERT_TRUE(wait_until([&] { return (viewer = qme2e::find_window_titled(d, p.pid(), title)).has_value(); }, qme2e::kStepLimit));
  EXPECT_TRUE(wait_until([&] { return shows(0x00FF00); }, qme2e::kStepLimit)) << "the reopened viewer rendered nothing";
  qme2e::send_close(d, *main);
  auto status = p.wait(qme2e::kStepLimit);
  ASSERT_TRUE(status.has_value()) << "closing the main window with a PDF open did not end the program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qmtest::read_file(home.root() / "err.txt");
}

}  // namespace
