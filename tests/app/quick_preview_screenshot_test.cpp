// The quick-preview window and a hover preview in a real SDL + OpenGL window
// under Xvfb, kept as PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/kit/fonts.h"
#include "languages.h"
#include "app/chrome/quick_preview.h"
#include "gl_screenshot.h"
#include "text/lang.h"
#include "peer_skip.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Draws the quick-preview panel and the hover preview of one text file next to each other, saves
// the picture and checks that the accent colour appears and no bare background shows through the
// panel. The text preview is read once before rendering, while the hover preview goes through a
// cache that outlives the render callback.
constexpr int kPreviewWidth = 1040;
constexpr int kPreviewHeight = 500;

TEST(QuickPreviewScreenshot, WindowAndHoverPreview) {
  QM_REQUIRE_DISPLAY();
  qmtest::ScopedLanguages languages(Lang::En);
  qmtest::TempDir dir;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
  qmtest::write_file(dir / "notes.txt", text);
  QuickPreview shown{read_text_preview(dir / "notes.txt"), dir / "notes.txt", std::nullopt};
  FileEntry entry;
  entry.name = "notes.txt";
  entry.path = dir / "notes.txt";
  entry.extension = "txt";
  entry.size = text.size();
  // A fixed time, so the date line does not depend on when the test runs.
  entry.modified = file_time_from_unix(1'700'000'000, 0);
  PreviewCache cache;

  qmtest::GlScreenshot gl("preview", kPreviewWidth, kPreviewHeight);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);

  const qmtest::Shot shot = gl.render(4, [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(620, 460));
    PreviewPanelReport report;
    // ImGui takes the window's identity only from the part from ### on, so the visible title can
    // change without making a new window.
    ImGui::Begin("notes.txt###quick_preview", nullptr, ImGuiWindowFlags_NoSavedSettings);
    preview_panel(p, "file-text", "notes.txt", std::string("2.67 kB"), report, true, shown, nullptr);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(650, 10));
    ImGui::Begin("hover", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    hover_preview(cache, entry, nullptr);
    ImGui::End();
  });
  EXPECT_TRUE(qmtest::save_screenshot(shot, "quick_preview_dark.png"));

  // the accent-tinted header icon is drawn, nothing is left uncovered inside the window
  EXPECT_GT(shot.count(p.accent), 10u);
  // The scan stays inside the window, which covers x 10 to 630 and y 10 to 470, so the background
  // around its edges is not counted as a hole.
  size_t holes = 0;
  for (int y = 40; y < 460; ++y)
    for (int x = 20; x < 620; ++x) {
      const uint8_t* px = shot.at(x, y);
      holes += px[0] == 0xFF && px[1] == 0x00 && px[2] == 0xFF;
    }
  EXPECT_EQ(holes, 0u);
}

}  // namespace
}  // namespace quillmoor
