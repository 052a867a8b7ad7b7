// The pane's sizes are points at every zoom: the empty-folder placeholder
// keeps its icon centred and its gaps scaled, and the entry menu keeps its
// minimum width.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>

#include "app/pane_view/pane_view.h"
#include "drawn_quads.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

constexpr float kWidth = 600, kHeight = 760;

class PaneZoomPoints : public testing::TestWithParam<float> {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    fs::create_directories(dir / "work" / "empty");
    qmtest::write_file(dir / "work" / "a.txt", "x");
    // A small font keeps the menu's own items narrower than its minimum width.
    kit.install(Theme::Dark, 10, zoom());
    ImGui::GetIO().DisplaySize = ImVec2(kWidth + 100, kHeight + 100);
  }
  float zoom() const { return GetParam(); }
  PaneViewReport frame(Pane& pane) {
    PaneViewReport r;
    kit.frame([&] {
      PaneViewInput in{pane, PaneSide::Left, true, ViewMode::List, palette, favorites, false, false, false};
      PaneViewCaches caches{sizes, preview, {}, nullptr};
      origin = ImGui::GetCursorScreenPos();
      line_height = ImGui::GetTextLineHeight();
      spacing_y = ImGui::GetStyle().ItemSpacing.y;
      r = pane_side_view(in, caches, ImVec2(kWidth, kHeight));
    });
    return r;
  }
  // The first y at or after `from` where a primary click at x reports `hit`.
  std::optional<float> first_hit(Pane& pane, float x, float from, float to,
                                 const std::function<bool(const PaneViewReport&)>& hit) {
    auto clicked_at = [&](float y) {
      bool got = false;
      kit.click(ImVec2(x, y), [&] {
        got = got || hit(frame_now(pane));
        return false;
      });
      return got;
    };
    for (float y = from; y < to; y += 3)
      if (clicked_at(y)) {
        float first = y;
        while (first - 1 >= from && clicked_at(first - 1)) first -= 1;
        return first;
      }
    return std::nullopt;
  }
  PaneViewReport frame_now(Pane& pane) {
    PaneViewInput in{pane, PaneSide::Left, true, ViewMode::List, palette, favorites, false, false, false};
    PaneViewCaches caches{sizes, preview, {}, nullptr};
    return pane_side_view(in, caches, ImVec2(kWidth, kHeight));
  }
  // Icon images drawn this frame (whole texture, not glyphs of the atlas) of `side` pixels.
  std::vector<qmtest::Quad> icons_of_size(float side) {
    std::vector<qmtest::Quad> out;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      for (const qmtest::Quad& q : qmtest::quads_of(*window->DrawList))
        // An icon: a texture of its own (not the font atlas) from its top-left corner.
        if (q.texture != ImGui::GetIO().Fonts->TexID && q.uv0.x == 0 && q.uv0.y == 0 && q.uv1.x > 0 &&
            std::fabs(q.max.x - q.min.x - side) < 0.5f)
          out.push_back(q);
    return out;
  }

  qmtest::KitContext kit;
  qmtest::TempDir dir;
  ThemePalette palette = ThemePalette::for_dark_mode(true);
  std::vector<fs::path> favorites;
  FolderSizeCache sizes;
  PreviewCache preview;
  ImVec2 origin;
  float line_height = 0, spacing_y = 0;
};

TEST_P(PaneZoomPoints, ThePlaceholderIconIsCentredAndItsGapsScale) {
  const float z = zoom();
  Pane pane(dir / "work" / "empty");
  for (int i = 0; i < 3; ++i) frame(pane);
  const auto icons = icons_of_size(22 * z);
  ASSERT_EQ(icons.size(), 1u) << "one folder-open icon of 22 points";
  const qmtest::Quad icon = icons.front();
  EXPECT_NEAR((icon.min.x + icon.max.x) / 2, origin.x + kWidth / 2, 1.5f) << "the icon is centred";

  auto button = first_hit(pane, origin.x + kWidth / 2, icon.max.y, origin.y + kHeight,
                          [](const PaneViewReport& r) { return r.new_folder_clicked; });
  ASSERT_TRUE(button) << "no New folder button under the icon";
  // icon, 8 points, the text line, 10 points, then the button; item spacing after each of the four
  const float gap = *button - icon.max.y;
  EXPECT_NEAR(gap, (8 + 10) * z + line_height + 4 * spacing_y, 1.5f);
}

TEST_P(PaneZoomPoints, TheEntryMenuIsAtLeast200PointsWideWithAMarginOf6) {
  const float z = zoom();
  Pane pane(dir / "work");
  size_t file = 0;
  for (size_t i = 0; i < pane.active_tab().entries.size(); ++i)
    if (pane.active_tab().entries[i].name == "a.txt") file = i;
  ASSERT_NE(file, 0u);
  for (int i = 0; i < 3; ++i) frame(pane);
  const float x = origin.x + 60 * z;
  auto row = first_hit(pane, x, origin.y, origin.y + kHeight,
                       [&](const PaneViewReport& r) { return r.listing.clicked == file; });
  ASSERT_TRUE(row);
  ImGuiIO& io = ImGui::GetIO();
  kit.move_mouse(ImVec2(x, *row + 4 * z));
  frame(pane);
  io.MouseDown[1] = true;
  frame(pane);
  io.MouseDown[1] = false;
  for (int i = 0; i < 3; ++i) frame(pane);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the right click opened no menu";
  ASSERT_TRUE(g.OpenPopupStack[0].Window);
  EXPECT_GE(g.OpenPopupStack[0].Window->Size.x, 200 * z);
  // Menus keep a margin of 6 points on every side, whatever pads the pane.
  EXPECT_FLOAT_EQ(g.OpenPopupStack[0].Window->WindowPadding.x, 6 * z);
  EXPECT_FLOAT_EQ(g.OpenPopupStack[0].Window->WindowPadding.y, 6 * z);
}

TEST_P(PaneZoomPoints, TheHeaderCellsKeepTheirMarginOf8) {
  const float z = zoom();
  Pane pane(dir / "work");
  for (int i = 0; i < 3; ++i) frame(pane);
  // The sort chevron stands right after the "Name" label, on the header row.
  const auto chevrons = icons_of_size(11 * z);
  ASSERT_FALSE(chevrons.empty()) << "no sort chevron";
  const qmtest::Quad chevron = chevrons.front();
  const ImU32 text = to_u32(palette.text);
  float label_left = 1e9f;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
      if (v.col == text && v.pos.y >= chevron.min.y - 4 * z && v.pos.y <= chevron.max.y + 4 * z &&
          v.pos.x < chevron.min.x)
        label_left = std::min(label_left, v.pos.x);
  ASSERT_LT(label_left, chevron.min.x) << "no label left of the chevron";
  // 8 points of margin, then the first glyph (its own bearing: a point or two).
  EXPECT_GE(label_left - origin.x, 8 * z - 0.5f);
  EXPECT_LE(label_left - origin.x, 8 * z + 2 * z);
}

INSTANTIATE_TEST_SUITE_P(Zooms, PaneZoomPoints, testing::Values(1.0f, 2.0f),
                         [](const auto& info) { return info.param == 1.0f ? "z100" : "z200"; });

}  // namespace
}  // namespace quillmoor
