// A viewer window draws on demand. A window its body begins in such a frame
// (the information panel after I, a dialog, a list) is kept hidden by ImGui
// until the next frame: the host asks for that frame, and only while a
// window waits to show.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>
#include <GL/gl.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "app/kit/fonts.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/viewer_window/viewer_host.h"
#include "gl_screenshot.h"
#include "temp_dir.h"
#include "viewers/image_viewer.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

const ImGuiWindow* window_named(const ImGuiContext* ctx, std::string_view name) {
  for (const ImGuiWindow* w : ctx->Windows)
    if (name == w->Name) return w;
  return nullptr;
}

TEST(ViewerWindowFrames, APanelThatAppearsAsksForTheFrameThatShowsIt) {
  qmtest::GlScreenshot main("viewer_frames_main", 320, 120);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  qmtest::TempDir dir;
  std::vector<uint8_t> px(64 * 48 * 4, 200);
  ASSERT_TRUE(stbi_write_png((dir / "one.png").c_str(), 64, 48, 4, px.data(), 64 * 4));

  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  host.set_body(ViewerKind::Image, image_viewer_body());
  ImageViewer* image = nullptr;
  host.list().open(ViewerKind::Image, [&]() -> std::unique_ptr<ViewerContent> {
    ImageViewerServices services;
    services.textures = gl_viewer_textures();
    auto made = ImageViewer::open(dir / "one.png", false, std::move(services));
    image = made.get();
    return made;
  });
  const ViewerLook look{Theme::Dark, 15, 1};
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (image->phase() == ImageViewerPhase::Loading && std::chrono::steady_clock::now() < limit) {
    host.draw(look);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(image->phase(), ImageViewerPhase::Loaded);
  // Whatever the first frames began has shown by now.
  for (int i = 0; i < 4 && host.draw(look).another_frame; ++i) {
  }
  ASSERT_FALSE(host.draw(look).another_frame);

  image->show_info = true;  // as I or the toolbar's button does
  EXPECT_TRUE(host.draw(look).another_frame);
  const ImGuiContext* viewer_ctx = host.surface(0)->context();
  const ImGuiWindow* panel = window_named(viewer_ctx, "image_viewer_info");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->Hidden);
  EXPECT_FALSE(host.draw(look).another_frame);
  EXPECT_FALSE(panel->Hidden);
  EXPECT_FALSE(host.draw(look).another_frame);
}

// The smaller levels a picture brings are the ones the texture holds: the
// graphics side makes none of its own in the window's frame.
TEST(ViewerTextures, TheLevelsAPictureBringsAreTheTexturesOwn) {
  qmtest::GlScreenshot main("viewer_texture_levels", 64, 64);
  ASSERT_TRUE(main.ready());
  PendingFrame f;
  f.width = 4;
  f.height = 4;
  f.rgba.assign(4 * 4 * 4, 0);
  for (size_t i = 0; i < f.rgba.size(); i += 4) f.rgba[i] = f.rgba[i + 3] = 255;  // red
  // Green below: no average of a red picture, so only these can be read back.
  for (uint32_t side : {2u, 1u}) {
    MipLevel l{side, side, std::vector<uint8_t>(size_t(side) * side * 4, 0)};
    for (size_t i = 0; i < l.rgba.size(); i += 4) l.rgba[i + 1] = l.rgba[i + 3] = 255;
    f.levels.push_back(std::move(l));
  }
  auto textures = gl_viewer_textures();
  const uint64_t tex = textures->upload(f, "levels");
  ASSERT_NE(tex, 0u);
  glBindTexture(GL_TEXTURE_2D, GLuint(tex));
  for (GLint level : {1, 2}) {
    const size_t side = level == 1 ? 2 : 1;
    std::vector<uint8_t> got(side * side * 4, 7);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    for (size_t i = 0; i < got.size(); i += 4)
      EXPECT_EQ((std::vector<uint8_t>{got[i], got[i + 1], got[i + 2], got[i + 3]}), (std::vector<uint8_t>{0, 255, 0, 255}))
          << "level " << level;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  textures->release(tex);
}

}  // namespace
}  // namespace quillmoor
