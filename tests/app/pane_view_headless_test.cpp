// The pane view in a headless ImGui context: what it reports for clicks on
// the header, rows and tiles, and that only the rows in view are built.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/pane_view/pane_view.h"
#include "pane_scene.h"
#include "languages.h"
#include "app/kit/thumb_loader.h"
#include "pictures/image_thumbnail.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

class PaneViewHeadless : public ::testing::Test, protected PaneScene {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "work" / "sub");
    for (auto n : {"a.txt", "b.txt", "c.png"}) qmtest::write_file(dir / "work" / n, std::string(3, 'x'));
    pane.emplace(dir / "work");
  }
  PaneViewReport draw(ViewMode mode = ViewMode::List, bool focus = false) {
    return draw_frame(ImVec2(600, 500), mode, focus);
  }
  // Clicks at `pos` and gives the reports of the press and release frames merged.
  PaneViewReport click(ImVec2 pos, ViewMode mode = ViewMode::List) {
    PaneViewReport merged;
    kit.click(pos, [&] {
      PaneViewReport r = draw_now(ImVec2(600, 500), mode);
      if (r.sort_click) merged.sort_click = r.sort_click;
      if (r.listing.clicked) merged.listing.clicked = r.listing.clicked;
      if (r.tabs.new_tab) merged.tabs.new_tab = true;
      merged.drop_zones = r.drop_zones;
      return false;
    });
    return merged;
  }
  // Scans a vertical line for the first point whose click `hit` accepts.
  std::optional<float> find_y(float x, float y0, float y1, const std::function<bool(const PaneViewReport&)>& hit,
                              ViewMode mode = ViewMode::List) {
    for (float y = y0; y < y1; y += 4)
      if (hit(click(ImVec2(x, y), mode))) return y;
    return std::nullopt;
  }
};

TEST_F(PaneViewHeadless, SizeHeaderClickSortsBySizeThenFlips) {
  // The Size label starts its column, left of the Modified column at the right end.
  const float x = 378;
  auto y = find_y(x, 90, 170, [](const PaneViewReport& r) { return r.sort_click == SortColumn::Size; });
  ASSERT_TRUE(y) << "no header cell reported a click";
  PaneOutcome out;
  PaneViewReport r = click(ImVec2(x, *y));
  apply_pane_view_report(*pane, PaneSide::Left, favorites, false, r, out);
  EXPECT_EQ(pane->active_tab().sort_column, SortColumn::Size);
  EXPECT_EQ(pane->active_tab().sort_order, SortOrder::Asc);
  r = click(ImVec2(x, *y));
  apply_pane_view_report(*pane, PaneSide::Left, favorites, false, r, out);
  EXPECT_EQ(pane->active_tab().sort_order, SortOrder::Desc);
  EXPECT_EQ(pane->active_tab().entries.front().name, "..");
}

TEST_F(PaneViewHeadless, RowClicksReportEntryIndicesNotRows) {
  Tab& tab = pane->active_tab();
  tab.filter = "c.";
  tab.filter_active = true;  // rows: "..", c.png
  size_t c_index = 0;
  for (size_t i = 0; i < tab.entries.size(); ++i)
    if (tab.entries[i].name == "c.png") c_index = i;
  ASSERT_GT(c_index, 1u);
  auto y = find_y(100, 60, 260, [&](const PaneViewReport& r) { return r.listing.clicked == c_index; });
  ASSERT_TRUE(y);
  PaneViewReport r = draw();
  ASSERT_EQ(r.drop_zones.size(), 1u);  // the ".." row, for the parent folder
  EXPECT_TRUE(path_equal(r.drop_zones[0].folder, dir.path()));
}

// The press that opens a folder (a double-click's second) and is then moved
// drags nothing: the row of the new listing now under the pointer was never
// pressed on. Entry 1 is "sub" before and "inner.txt" after.
TEST_F(PaneViewHeadless, AHeldPressDragsOnlyTheEntryItWasPressedOn) {
  qmtest::write_file(dir / "work" / "sub" / "inner.txt", "x");
  for (ViewMode mode : {ViewMode::List, ViewMode::Icons}) {
    SCOPED_TRACE(static_cast<int>(mode));
    pane.emplace(dir / "work");
    const float x = mode == ViewMode::List ? 100 : 46 + 92;
    auto y = find_y(x, 60, 300, [](const PaneViewReport& r) { return r.listing.clicked == 1; }, mode);
    ASSERT_TRUE(y);
    auto dragged = [&](bool listing_changes) {
      std::optional<size_t> started;
      auto frame = [&] {
        PaneViewReport r = draw_frame(ImVec2(600, 500), mode);
        if (r.listing.drag_started) started = r.listing.drag_started;
      };
      kit.move_mouse(ImVec2(x, *y));
      kit.press(true);
      frame();
      if (listing_changes) pane->active_tab().go_to(dir / "work" / "sub", false);
      for (float dx : {20.f, 40.f, 60.f}) {
        kit.move_mouse(ImVec2(x + dx, *y));
        frame();
      }
      kit.press(false);
      frame();
      return started;
    };
    EXPECT_EQ(dragged(false), std::optional<size_t>(1));
    EXPECT_EQ(dragged(true), std::nullopt);
  }
}

TEST_F(PaneViewHeadless, OnlyRowsInViewAreBuiltInBothViews) {
  Tab& tab = pane->active_tab();
  FileEntry folder = tab.entries[1];
  ASSERT_TRUE(folder.is_dir);
  tab.entries.resize(1);
  for (int i = 0; i < 20000; ++i) {
    folder.name = "d" + std::to_string(i);
    folder.path = dir / "work" / folder.name;
    tab.entries.push_back(folder);
  }
  for (ViewMode mode : {ViewMode::List, ViewMode::Icons, ViewMode::LargeIcons}) {
    draw(mode);
    size_t zones = draw(mode).drop_zones.size();
    EXPECT_GT(zones, 3u);
    EXPECT_LT(zones, 200u) << int(mode);
  }
}

TEST_F(PaneViewHeadless, GridTileClickReportsTheEntry) {
  auto y = find_y(46 + 92, 60, 300, [](const PaneViewReport& r) { return r.listing.clicked == 1; }, ViewMode::Icons);
  ASSERT_TRUE(y);  // the second tile of the first row is entry 1 ("sub")
}

TEST_F(PaneViewHeadless, EmptyFolderShowsThePlaceholderAndNoDropZones) {
  pane.emplace(dir / "work" / "sub");
  PaneViewReport r = draw();
  EXPECT_TRUE(r.drop_zones.empty());
  EXPECT_FALSE(r.listing.clicked);
}

TEST_F(PaneViewHeadless, FocusedPathFieldReportsTheTypedPathOnEnter) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  draw(ViewMode::List, true);
  draw();
  io.KeysDown[13] = true;
  PaneViewReport r = draw();
  io.KeysDown[13] = false;
  ASSERT_TRUE(r.typed_path);
  EXPECT_EQ(*r.typed_path, (dir / "work").string());
  // Enter in an unfocused frame reports nothing
  draw();
  io.KeysDown[13] = true;
  EXPECT_FALSE(draw().typed_path);
  io.KeysDown[13] = false;
}

// Whether any window drew with `texture` in the last frame.
bool drawn_with(ImTextureID texture) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer)
      if (cmd.TextureId == texture) return true;
  return false;
}

// Large icons show the pictures themselves once the thumbnail loader has
// them; the other views, folders and archive entries keep their icons.
class PaneViewThumbnails : public PaneViewHeadless {
 protected:
  void SetUp() override {
    PaneViewHeadless::SetUp();
    std::vector<uint8_t> px(64 * 32 * 4, 200);
    ASSERT_NE(stbi_write_png((dir / "work" / "photo.png").c_str(), 64, 32, 4, px.data(), 64 * 4), 0);
    pane.emplace(dir / "work");
    thumbs = &loader;
  }
  // Draws until the loader has the tile's picture, then once more.
  bool drawn_after_loading(ViewMode mode) {
    const fs::path photo = dir / "work" / "photo.png";
    for (int i = 0; i < 300; ++i) {
      loader.poll();
      draw(mode);
      ThumbState state = loader.request(photo, "png", uint32_t(icon_grid_metrics(mode).image_size));
      if (auto* h = std::get_if<ThumbHandle>(&state)) {
        draw(mode);  // the frame after the picture arrived
        return drawn_with((*h)->id);
      }
      if (!std::holds_alternative<ThumbPending>(state)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::atomic<int> renders{0};
  ThumbLoader loader{{}, [this](const fs::path& path, std::string_view ext, uint32_t size) {
                       ++renders;
                       return render_thumbnail(path, ext, size);
                     }};
};

TEST_F(PaneViewThumbnails, LargeIconsDrawThePicture) { EXPECT_TRUE(drawn_after_loading(ViewMode::LargeIcons)); }

TEST_F(PaneViewThumbnails, OtherViewsAndArchivesNeverAskTheLoader) {
  for (int i = 0; i < 5; ++i) draw(ViewMode::Icons);
  for (int i = 0; i < 5; ++i) draw(ViewMode::List);
  // An archive's entries name no local file, even where one of that name exists.
  pane->active_tab().archive = ArchiveLocation{dir / "a.zip", "\\ARCHIVE\\1", {}};
  for (int i = 0; i < 5; ++i) draw(ViewMode::LargeIcons);
  EXPECT_EQ(loader.jobs_in_flight(), 0u);
  EXPECT_EQ(renders.load(), 0);
}

}  // namespace
}  // namespace quillmoor
