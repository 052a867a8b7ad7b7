// The image viewer's body in a headless ImGui context.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <fstream>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include "app/kit/fonts.h"
#include "app/viewer_window/image_viewer_window.h"
#include "controls_fit.h"
#include "kit_headless.h"
#include "temp_dir.h"
#include "text/lang.h"
#include "wait.h"

namespace quillmoor {
namespace {

class StandInTextures : public ViewerTextures {
 public:
  uint64_t upload(PendingFrame&, const std::string&) override { return ++next_; }
  void release(uint64_t) override {}
  uint32_t max_texture_side() const override { return 8192; }

 private:
  uint64_t next_ = 0;
};

// Textures that only count, and repaint requests that go nowhere.
ImageViewerServices stand_in_services() {
  ImageViewerServices services;
  services.textures = std::make_shared<StandInTextures>();
  services.repaint = [] {};
  services.repaint_after = [](std::chrono::nanoseconds) {};
  return services;
}

struct InfoFitCase {
  float zoom;
  ImVec2 display;
  Lang lang;
};

class ImageInfoPanelFit : public testing::TestWithParam<InfoFitCase> {};

// The information panel of an image with a long path stays inside the
// viewer's area at every zoom and size; a value too long for it is cut with
// "…" (the whole value in its tooltip), never drawn past the panel; every
// control of the toolbar is whole inside the window, none over another (in
// a narrow window the first ones go on a row of their own): the close
// button at its right end and the previous image at its left end are
// where a click finds them.
TEST_P(ImageInfoPanelFit, StaysInsideTheViewer) {
  const InfoFitCase c = GetParam();
  const Lang saved = interface_lang();
  set_languages(c.lang);
  qmtest::TempDir dir;
  std::filesystem::path folder = dir.path();
  for (int i = 0; i < 4; ++i) folder /= "holiday_pictures_of_the_year_" + std::to_string(2020 + i);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "a_picture_with_a_rather_long_name_indeed.png";
  std::vector<uint8_t> px(16 * 16 * 4, 200);
  ASSERT_TRUE(stbi_write_png(file.c_str(), 16, 16, 4, px.data(), 16 * 4));
  const ImageViewerServices services = stand_in_services();
  const std::filesystem::path second = folder / "b.png";
  ASSERT_TRUE(stbi_write_png(second.c_str(), 16, 16, 4, px.data(), 16 * 4));
  ImageViewer viewer({file, second}, 0, services);
  viewer.show_info = true;
  qmtest::KitContext kit(Theme::Dark, 15, c.zoom);
  ImGui::GetIO().DisplaySize = c.display;
  ShownControls shown;
  auto draw = [&] {
    shown.clear();
    return show_image_viewer_window(viewer, ImVec2(0, 0), c.display, false, {}, &shown);
  };
  auto frame = [&] { kit.frame([&] { draw(); }); };
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return viewer.phase() != ImageViewerPhase::Loading;
  }));
  for (int i = 0; i < 3; ++i) frame();
  ImGuiWindow* panel = ImGui::FindWindowByName("image_viewer_info");
  ASSERT_TRUE(panel && panel->WasActive);
  EXPECT_GE(panel->Pos.x, 0);
  EXPECT_GE(panel->Pos.y, 0);
  EXPECT_LE(panel->Pos.x + panel->Size.x, c.display.x);
  EXPECT_LE(panel->Pos.y + panel->Size.y, c.display.y);
  // Nothing of it drawn past its right edge.
  EXPECT_LE(panel->DC.CursorMaxPos.x, panel->Pos.x + panel->Size.x);
  qmtest::expect_controls_fit(shown, c.display);
  const ShownControl* close = qmtest::shown_control(shown, "close");
  const ShownControl* images = qmtest::shown_control(shown, "images");
  ASSERT_TRUE(close && images);
  std::optional<ViewerAction> action;
  kit.click(qmtest::centre(close->min, close->max), [&] {
    if (auto a = draw()) action = a;
    return action.has_value();
  });
  ASSERT_TRUE(action);
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*action));
  // Previous image: the left half of the group.
  kit.click(ImVec2(images->min.x + 6 * c.zoom, (images->min.y + images->max.y) / 2), [&] {
    draw();
    return viewer.index() != 0;
  });
  EXPECT_EQ(viewer.index(), 1u) << "previous image not reached";
  set_languages(saved);
}

// A toggle keeps its 24 x 24 size in both states: switching the information
// panel or the fit on moves no other button of the bar.
TEST(ImageViewerToolbar, TogglesKeepTheirSizeInBothStates) {
  qmtest::TempDir dir;
  std::vector<uint8_t> px(16 * 16 * 4, 200);
  ASSERT_TRUE(stbi_write_png((dir / "a.png").c_str(), 16, 16, 4, px.data(), 16 * 4));
  const ImageViewerServices services = stand_in_services();
  ImageViewer viewer({dir / "a.png"}, 0, services);
  for (const float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE(zoom);
    qmtest::KitContext kit(Theme::Dark, 15, zoom);
    const ImVec2 display(1280, 800);
    ImGui::GetIO().DisplaySize = display;
    ShownControls shown;
    auto frame = [&] {
      kit.frame([&] {
        shown.clear();
        show_image_viewer_window(viewer, ImVec2(0, 0), display, false, {}, &shown);
      });
    };
    ASSERT_TRUE(qmtest::eventually([&] {
      frame();
      return viewer.phase() != ImageViewerPhase::Loading;
    }));
    auto widths = [&](bool info, bool fitted) {
      viewer.show_info = info;
      if (fitted) viewer.fit();
      else viewer.actual_size();
      for (int i = 0; i < 3; ++i) frame();
      const ShownControl* i_button = qmtest::shown_control(shown, "info");
      const ShownControl* fit = qmtest::shown_control(shown, "fit");
      const ShownControl* close = qmtest::shown_control(shown, "close");
      EXPECT_TRUE(i_button && fit && close);
      if (!i_button || !fit || !close) return std::array<float, 3>{};
      return std::array<float, 3>{i_button->max.x - i_button->min.x, fit->max.x - fit->min.x, fit->min.x};
    };
    const auto off = widths(false, false);
    const auto on = widths(true, true);
    EXPECT_FLOAT_EQ(off[0], 24 * zoom);
    EXPECT_FLOAT_EQ(on[0], 24 * zoom);
    EXPECT_FLOAT_EQ(on[1], off[1]);
    EXPECT_FLOAT_EQ(on[2], off[2]) << "the zoom group moved";
  }
}

// A press that comes in one frame with a move (a busy machine hands both to
// one frame) starts the drag where the press was: the picture follows only
// the pointer's travel while the button is held, never the move before it.
TEST(ImageViewerPan, FollowsOnlyTheTravelWhileHeld) {
  qmtest::TempDir dir;
  const std::filesystem::path file = dir.path() / "square.png";
  std::vector<uint8_t> px(64 * 64 * 4, 200);
  ASSERT_TRUE(stbi_write_png(file.c_str(), 64, 64, 4, px.data(), 64 * 4));
  const ImageViewerServices services = stand_in_services();
  ImageViewer viewer({file}, 0, services);
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  const ImVec2 display(800, 600);
  ImGui::GetIO().DisplaySize = display;
  auto frame = [&] { kit.frame([&] { show_image_viewer_window(viewer, ImVec2(0, 0), display, false, {}, nullptr); }); };
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return viewer.phase() == ImageViewerPhase::Loaded;
  }));
  kit.move_mouse(ImVec2(300, 400));
  frame();
  frame();
  // Moved 50 and pressed in the same frame.
  kit.move_mouse(ImVec2(350, 400));
  kit.press(true);
  frame();
  EXPECT_FLOAT_EQ(viewer.pan.x, 0) << "the move before the press moved the picture";
  kit.move_mouse(ImVec2(370, 410));
  frame();
  kit.move_mouse(ImVec2(380, 415));
  frame();
  EXPECT_FLOAT_EQ(viewer.pan.x, 30);
  EXPECT_FLOAT_EQ(viewer.pan.y, 15);
  kit.press(false);
  kit.move_mouse(ImVec2(500, 500));
  frame();
  EXPECT_FLOAT_EQ(viewer.pan.x, 30);
  EXPECT_FLOAT_EQ(viewer.pan.y, 15);
}

// A double click on a fitted picture zooms to 100 % about the pointer (its
// first click is no drag, even with the hand's tremor under the drag
// threshold); a double click at 100 % fits again. A drag still pans by all
// the pointer travelled.
TEST(ImageViewerPan, ADoubleClickOnAFittedPictureZoomsTo100AboutThePointer) {
  qmtest::TempDir dir;
  const std::filesystem::path file = dir.path() / "wide.png";
  std::vector<uint8_t> px(1600 * 1000 * 4, 90);
  ASSERT_TRUE(stbi_write_png(file.c_str(), 1600, 1000, 4, px.data(), 1600 * 4));
  const ImageViewerServices services = stand_in_services();
  ImageViewer viewer({file}, 0, services);
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  const ImVec2 display(800, 600);
  ImGui::GetIO().DisplaySize = display;
  auto frame = [&] { kit.frame([&] { show_image_viewer_window(viewer, ImVec2(0, 0), display, true, {}, nullptr); }); };
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return viewer.phase() == ImageViewerPhase::Loaded;
  }));
  const ImVec2 at(500, 400);
  auto double_click = [&](ImVec2 first, ImVec2 second) {
    kit.move_mouse(first);
    for (int i = 0; i < 30; ++i) frame();  // half a second: no third click of the last one

    kit.press(true);
    frame();
    kit.move_mouse(ImVec2(first.x + 2, first.y + 1));  // under the drag threshold
    frame();
    kit.press(false);
    frame();
    kit.move_mouse(second);
    kit.press(true);
    frame();
    kit.press(false);
    frame();
  };
  double_click(at, at);
  ASSERT_TRUE(viewer.zoom.has_value()) << "the double click left the picture fitted";
  EXPECT_FLOAT_EQ(*viewer.zoom, 1.0f);
  // The picture's point under the pointer stays under it: from the fitted
  // view (0.5 here) to 1, its offset from the area's centre doubles.
  const ViewRect area = viewer.last_area;
  const ViewPoint centre = area.centre();
  const float fit = viewer.fit_zoom(area);
  const ViewPoint expected{(at.x - centre.x) - (at.x - centre.x) / fit, (at.y - centre.y) - (at.y - centre.y) / fit};
  EXPECT_NEAR(viewer.pan.x, expected.x, 0.5);
  EXPECT_NEAR(viewer.pan.y, expected.y, 0.5);
  double_click(at, at);
  EXPECT_FALSE(viewer.zoom.has_value()) << "a double click at 100 % fits";
  EXPECT_FLOAT_EQ(viewer.pan.x, 0);
  // A drag of the fitted picture pans from the first point of the travel.
  kit.move_mouse(ImVec2(300, 300));
  frame();
  kit.press(true);
  frame();
  for (float x : {303.0f, 320.0f, 340.0f}) {
    kit.move_mouse(ImVec2(x, 300));
    frame();
  }
  kit.press(false);
  frame();
  ASSERT_TRUE(viewer.zoom.has_value());
  EXPECT_FLOAT_EQ(viewer.pan.x, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageInfoPanelFit,
    testing::Values(InfoFitCase{1.0f, {760, 480}, Lang::En}, InfoFitCase{2.0f, {760, 480}, Lang::Fr},
                    InfoFitCase{1.5f, {760, 480}, Lang::En}, InfoFitCase{1.5f, {1280, 800}, Lang::Fr},
                    InfoFitCase{2.0f, {1024, 640}, Lang::En}, InfoFitCase{2.0f, {1600, 1000}, Lang::En},
                    InfoFitCase{1.0f, {1600, 1000}, Lang::Fr}));

// A viewer opened at start (--view) draws its first frames, loading and then
// with its picture or its error, with the fonts the start baked: the shared
// atlas is not rebuilt, nor every window drawn again for it.
class ImageViewerFirstFonts : public testing::TestWithParam<std::pair<float, float>> {};

TEST_P(ImageViewerFirstFonts, AskForNoFontTheStartLacks) {
  const auto [font_size, scale] = GetParam();
  qmtest::TempDir dir;
  // Large enough that its first frame is drawn long before it is decoded.
  const int w = 2400, h = 1600;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  uint32_t seed = 12345;
  for (uint8_t& v : px) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(stbi_write_jpg((dir / "big.jpg").c_str(), w, h, 3, px.data(), 90));
  std::ofstream(dir / "broken.png") << "not a picture";
  const ImageViewerServices services = stand_in_services();
  qmtest::KitContext kit(Theme::Dark, font_size, scale);
  kit.frame([] {});  // the start's own bake
  ASSERT_FALSE(fonts_need_rebuild(kit.ctx()));
  const ImVec2 size(1100, 760);
  ImGui::GetIO().DisplaySize = size;
  const std::pair<const char*, std::set<ImageViewerPhase>> cases[] = {
      {"big.jpg", {ImageViewerPhase::Loading, ImageViewerPhase::Loaded}}, {"broken.png", {ImageViewerPhase::Failed}}};
  for (const auto& [name, phases] : cases) {
    ImageViewer viewer({dir / name}, 0, services);
    std::set<ImageViewerPhase> drawn;
    auto frame = [&] {
      kit.frame([&] { show_image_viewer_window(viewer, ImVec2(0, 0), size, false, {}); });
      drawn.insert(viewer.phase());  // what the frame drew
      EXPECT_FALSE(fonts_need_rebuild(kit.ctx())) << name << ", phase " << int(viewer.phase());
    };
    frame();
    ASSERT_TRUE(qmtest::eventually([&] {
      frame();
      return viewer.phase() != ImageViewerPhase::Loading;
    }));
    frame();
    for (ImageViewerPhase p : phases) EXPECT_TRUE(drawn.contains(p)) << name << " never drew phase " << int(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageViewerFirstFonts,
                         testing::Values(std::pair{15.0f, 1.0f}, std::pair{15.0f, 1.25f}, std::pair{12.0f, 2.0f}));

}  // namespace
}  // namespace quillmoor
