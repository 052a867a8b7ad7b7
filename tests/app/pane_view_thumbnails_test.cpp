// Large icons show the pictures themselves once the thumbnail loader has
// them; the other views, folders and archive entries keep their icons.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/pane_view.h"
#include "app/thumb_loader.h"
#include "image_thumbnail.h"
#include "kit_headless.h"
#include "lang.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Whether any window drew with `texture` in the last frame.
bool drawn_with(ImTextureID texture) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer)
      if (cmd.TextureId == texture) return true;
  return false;
}

class PaneViewThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    set_languages(Lang::En);
    std::vector<uint8_t> px(64 * 32 * 4, 200);
    ASSERT_NE(stbi_write_png((dir / "photo.png").c_str(), 64, 32, 4, px.data(), 64 * 4), 0);
    pane.emplace(dir.path());
  }
  // Draws until the loader has finished the tile's picture, then once more.
  bool drawn_after_loading(ViewMode mode) {
    bool drawn = false;
    for (int i = 0; i < 300 && !drawn; ++i) {
      loader.poll();
      kit.frame([&] {
        PaneViewInput in{*pane, PaneSide::Left, true, mode, palette, favorites, false, false, false};
        PaneViewCaches caches{sizes, preview, {}, &loader};
        pane_side_view(in, caches, ImVec2(600, 500));
      });
      ThumbState state = loader.request(dir / "photo.png", "png", uint32_t(icon_grid_metrics(mode).image_size));
      if (auto* h = std::get_if<ThumbHandle>(&state)) drawn = drawn_with((*h)->id);
      if (!std::holds_alternative<ThumbPending>(state) && !drawn) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return drawn;
  }
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  std::optional<Pane> pane;
  ThemePalette palette = ThemePalette::for_dark_mode(true);
  std::vector<fs::path> favorites;
  FolderSizeCache sizes;
  PreviewCache preview;
  std::atomic<int> renders{0};
  ThumbLoader loader{{}, [this](const fs::path& path, std::string_view ext, uint32_t size) {
                       ++renders;
                       return render_thumbnail(path, ext, size);
                     }};
};

TEST_F(PaneViewThumbnails, LargeIconsDrawThePicture) { EXPECT_TRUE(drawn_after_loading(ViewMode::LargeIcons)); }

TEST_F(PaneViewThumbnails, OtherViewsAndArchivesNeverAskTheLoader) {
  auto draw_frames = [&](ViewMode mode) {
    for (int i = 0; i < 5; ++i)
      kit.frame([&] {
        PaneViewInput in{*pane, PaneSide::Left, true, mode, palette, favorites, false, false, false};
        PaneViewCaches caches{sizes, preview, {}, &loader};
        pane_side_view(in, caches, ImVec2(600, 500));
      });
  };
  draw_frames(ViewMode::Icons);
  draw_frames(ViewMode::List);
  // An archive's entries name no local file, even where one of that name exists.
  pane->active_tab().archive = ArchiveLocation{dir / "a.zip", "\\ARCHIVE\\1", {}};
  draw_frames(ViewMode::LargeIcons);
  EXPECT_EQ(loader.jobs_in_flight(), 0u);
  EXPECT_EQ(renders.load(), 0);
}

}  // namespace
}  // namespace quillmoor
