// Both panes in a real SDL + OpenGL window under Xvfb: the left in the
// details table, the right in the icon grid; kept as PNG under
// build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/kit/fonts.h"
#include "languages.h"
#include "app/pane_view/pane_view.h"
#include "gl_screenshot.h"
#include "text/lang.h"
#include "peer_skip.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Builds a folder of sample files, draws two panes on it inside one borderless window, saves the
// picture and then judges it by counting pixels of palette colours. The panes and both caches are
// made before the render callback and outlive it, so sizes asked for in one frame can be drained
// at the start of a later one. The counts are loose bounds, so small changes of layout or font do
// not break the test.
constexpr int kPaneWidth = 1000;
constexpr int kPaneHeight = 520;

TEST(PaneViewScreenshot, TableAndGridSideBySide) {
  QM_REQUIRE_DISPLAY();
  qmtest::ScopedLanguages languages(Lang::En);
  qmtest::TempDir dir;
  fs::path work = dir / "Projects";
  auto sized = [](const fs::path& f, uintmax_t n) {
    qmtest::write_file(f, "hello\n");
    // Sets the length after a short write: talk.mp4 reports 120,000,000 bytes though only six were
    // written.
    fs::resize_file(f, n);
  };
  fs::create_directories(work / "photos");
  fs::create_directories(work / "reports");
  fs::create_directories(work / ".cache");
  sized(work / "notes.txt", 1536);
  sized(work / "budget.xlsx", 48000);
  sized(work / "holiday.jpg", 2'400'000);
  sized(work / "backup.zip", 9'000'000);
  sized(work / "talk.mp4", 120'000'000);
  sized(work / "build.sh", 300);
  sized(work / "a-very-long-file-name-that-is-cut-at-the-column-edge.md", 12);
  Pane left(work), right(work);
  left.tabs.emplace_back(dir.path());
  left.active_tab().selection.insert(work / "notes.txt");
  left.active_tab().cursor = 1;
  std::vector<fs::path> favorites{work / "photos"};
  FolderSizeCache sizes;
  PreviewCache preview;

  qmtest::GlScreenshot gl("panes", kPaneWidth, kPaneHeight);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);

  const qmtest::Shot shot = gl.render(4, [&] {
    sizes.drain();  // what the last frame asked for
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already taken the padding and rounding, so both are popped here, before the panes
    // draw with the normal style.
    ImGui::PopStyleVar(2);
    PaneViewCaches caches{sizes, preview, {}};
    // 1000 / 2 - 1 gives 499 for each pane; with the gap of 2 between them they fill the width
    // exactly.
    const float half = kPaneWidth / 2.0f - 1;
    pane_side_view({left, PaneSide::Left, true, ViewMode::List, p, favorites, false, false, false}, caches,
                   ImVec2(half, kPaneHeight));
    ImGui::SameLine(0, 2);
    pane_side_view({right, PaneSide::Right, false, ViewMode::LargeIcons, p, favorites, false, false, false}, caches,
                   ImVec2(half, kPaneHeight));
    ImGui::End();
  });
  EXPECT_TRUE(qmtest::save_screenshot(shot, "pane_views_dark.png"));

  // Magenta marks pixels that nothing was drawn over, so a single one fails the test.
  EXPECT_EQ(shot.count(rgb(0xFF00FF)), 0u);
  EXPECT_GT(shot.count(p.bg), size_t(kPaneWidth) * kPaneHeight / 3);
  EXPECT_GT(shot.count(p.panel), 5000u);       // toolbars and the table header
  EXPECT_GT(shot.count(p.accent_soft), 2000u); // the cursor tile of the grid
  EXPECT_GT(shot.distinct(), 150u);
}

}  // namespace
}  // namespace quillmoor
