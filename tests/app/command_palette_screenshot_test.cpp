// An open command palette in a real SDL + OpenGL window under Xvfb, kept as
// PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/command_palette/command_palette_window.h"
#include "languages.h"
#include "app/kit/fonts.h"
#include "gl_screenshot.h"
#include "text/lang.h"
#include "peer_skip.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

constexpr int kPaletteWidth = 1000;
constexpr int kPaletteHeight = 640;

// The palette gets real folders in a temporary home, so its rows come from the panes, the
// favorites and the visits made here; the drive list stays empty.
TEST(CommandPaletteScreenshot, FilteredListWithHighlightAndSelection) {
  QM_REQUIRE_DISPLAY();
  qmtest::ScopedLanguages languages(Lang::En);
  qmtest::TempDir home;
  const fs::path data = home.path() / "data";
  for (const char* name : {"Documents", "Downloads", "Desktop", "old notes"}) fs::create_directories(data / name);

  qmtest::GlScreenshot gl("palette", kPaletteWidth, kPaletteHeight);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);

  Pane left(data / "Documents"), right(data / "Downloads");
  // Leaves Documents and comes back, so the left tab has been to a second folder by the time the
  // rows are built.
  left.active_tab().go_to(data / "old notes", false);
  left.active_tab().go_to(data / "Documents", false);
  const std::vector<fs::path> favorites{data, data / "Desktop"};
  const std::vector<DriveInfo> drives;
  std::string query = "do";
  const std::string filter = palette_filter_text(query);
  // The same filter text narrows the rows and goes to the window, so the list and its highlighting
  // cannot disagree.
  const std::vector<PaletteItem> rows =
      filter_palette_rows(build_palette_rows({favorites, drives, left, right, Lang::En}), filter);

  const qmtest::Shot shot = gl.render(4, [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(p.bg));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already read the colour and the rounding, so popping them here keeps the palette
    // window unaffected.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::End();
    std::optional<PaletteAction> chosen;
    // Index 1 selects the second row; the pixel counts below rely on that selection.
    command_palette_window({ImVec2(0, 0), ImVec2(kPaletteWidth, kPaletteHeight), query, rows, filter, 1, false}, chosen);
  });
  EXPECT_TRUE(qmtest::save_screenshot(shot, "command_palette_dark.png"));

  EXPECT_EQ(shot.count(rgb(0xFF00FF)), 0u);
  EXPECT_GT(shot.count(p.surface), 5000u);  // the selected row
  // The bar alone gives 2 x 25 = 50 pixels, which leaves a slack of 10.
  EXPECT_GT(shot.count(p.accent), 40u);     // its bar (2 x 25), then anti-aliased letters
}

}  // namespace
}  // namespace quillmoor
