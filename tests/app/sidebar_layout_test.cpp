// The sidebar's vertical spaces, measured on a headless frame: each space is
// its height plus the style's item spacing, as every space of the kit is.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/chrome/chrome.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// The tops of the text lines drawn in `colour`, top to bottom (glyph quads
// whose tops lie within 12 points of each other are one line).
std::vector<float> line_tops(ImU32 colour) {
  std::vector<float> tops;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour) tops.push_back(v.pos.y);
  std::sort(tops.begin(), tops.end());
  std::vector<float> lines;
  for (float y : tops)
    if (lines.empty() || y - lines.back() > 12) lines.push_back(y);
  return lines;
}

TEST(SidebarLayout, EachSectionHeaderFollowsItsTwoSpaces) {
  qmtest::ScopedLanguages languages{Lang::En};
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  kit.install(Theme::Dark, 15, 1.0f);
  ImGui::GetIO().DisplaySize = ImVec2(300, 600);
  AppConfig config;
  config.favorites.clear();
  config.remote_favorites.clear();
  const Tab tab(dir.path());
  const std::vector<DriveInfo> drives{{"/", "/", 100, 50}};
  const std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> status;
  const ChromeView view{config, tab, drives, true, false, status, {}};
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  float start = 0, mono_h = 0, body_h = 0, spacing = 0;
  for (int i = 0; i < 3; ++i)
    kit.frame([&] {
      start = ImGui::GetCursorScreenPos().y;
      spacing = ImGui::GetStyle().ItemSpacing.y;
      body_h = ImGui::GetTextLineHeight();
      mono_h = kit_font(FontFamily::GeistMonoMedium, 10.5f)->FontSize;
      sidebar_panel(view, p);
    });
  // Muted lines: the Favorites header, "(none)", the drives header, the free space.
  const std::vector<float> lines = line_tops(to_u32(p.muted));
  ASSERT_GE(lines.size(), 4u);
  // 6 of the panel, 6 more, then the header's own 6 before its text.
  EXPECT_GE(lines[0] - start, 3 * (6 + spacing) - 0.5f);
  // Header text, 4; 10 and "(none)"; the rows' 6; 10, 6 more, the header's own 6.
  const float between = mono_h + spacing + (4 + spacing) + (10 + spacing) + body_h + spacing + (6 + spacing) +
                        (10 + spacing) + (6 + spacing) + (6 + spacing);
  EXPECT_NEAR(lines[2] - lines[0], between, 1.0f);
}

}  // namespace
}  // namespace quillmoor
