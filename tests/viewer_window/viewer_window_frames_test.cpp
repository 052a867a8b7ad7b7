// A viewer window draws on demand. A window its body begins in such a frame
// (the information panel after I, a dialog, a list) is kept hidden by ImGui
// until the next frame: the host asks for that frame, and only while a
// window waits to show.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <set>
#include <string_view>
#include <thread>

#include "app/kit/fonts.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/viewer_window/viewer_host.h"
#include "gl_screenshot.h"
#include "temp_dir.h"
#include "viewers/image_viewer.h"
#include "viewers/image_loading.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

const ImGuiWindow* window_named(const ImGuiContext* ctx, std::string_view name) {
  for (const ImGuiWindow* w : ctx->Windows)
    if (name == w->Name) return w;
  return nullptr;
}

// A 64 x 48 picture opened in an image viewer window of `host` and drawn
// until it is loaded; the viewer, or nothing when it never loaded.
ImageViewer* open_loaded_picture(ViewerHost& host, const std::filesystem::path& dir, const ViewerLook& look) {
  std::vector<uint8_t> px(64 * 48 * 4, 200);
  if (!stbi_write_png((dir / "one.png").c_str(), 64, 48, 4, px.data(), 64 * 4)) return nullptr;
  host.set_body(ViewerKind::Image, image_viewer_body());
  ImageViewer* image = nullptr;
  host.list().open(ViewerKind::Image, [&]() -> std::unique_ptr<ViewerContent> {
    ImageViewerServices services;
    services.textures = gl_viewer_textures();
    auto made = ImageViewer::open(dir / "one.png", false, std::move(services));
    image = made.get();
    return made;
  });
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (image->phase() == ImageViewerPhase::Loading && std::chrono::steady_clock::now() < limit) {
    host.draw(look);
    std::this_thread::sleep_for(5ms);
  }
  return image->phase() == ImageViewerPhase::Loaded ? image : nullptr;
}

TEST(ViewerWindowFrames, APanelThatAppearsAsksForTheFrameThatShowsIt) {
  qmtest::GlScreenshot main("viewer_frames_main", 320, 120);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  qmtest::TempDir dir;
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  const ViewerLook look{Theme::Dark, 15, 1};
  ImageViewer* image = open_loaded_picture(host, dir.path(), look);
  ASSERT_NE(image, nullptr);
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
  // Once the texture holds them, the picture's own buffers are gone: a
  // 100-megapixel picture is not kept in memory beside its texture.
  EXPECT_EQ(f.rgba.capacity(), 0u);
  for (const MipLevel& l : f.levels) EXPECT_EQ(l.rgba.capacity(), 0u) << l.width;
  textures->release(tex);
}

uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key)));
  return 0;
}

std::vector<uint8_t> noise_rgba(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t s = 12345;
  for (uint8_t& b : px) b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
  return px;
}

// A still picture's levels are its own halvings, the values the decoding
// side's chain has, and once they are in the texture nothing of it is held.
TEST(ViewerTextures, AStillPictureHalvedOnUploadHoldsItsOwnLevels) {
  qmtest::GlScreenshot main("viewer_texture_halved", 64, 64);
  ASSERT_TRUE(main.ready());
  PendingFrame f;
  f.width = 7;
  f.height = 3;
  f.rgba = noise_rgba(f.width, f.height);
  f.halve_on_upload = true;
  const std::vector<MipLevel> want = mip_levels(f.rgba.data(), f.width, f.height);
  ASSERT_EQ(want.size(), 2u);  // 3 x 1, 1 x 1
  auto textures = gl_viewer_textures();
  const uint64_t tex = textures->upload(f, "halved");
  ASSERT_NE(tex, 0u);
  glBindTexture(GL_TEXTURE_2D, GLuint(tex));
  for (size_t i = 0; i < want.size(); ++i) {
    std::vector<uint8_t> got(want[i].rgba.size(), 7);
    glGetTexImage(GL_TEXTURE_2D, GLint(i + 1), GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, want[i].rgba) << "level " << i + 1;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(f.rgba.capacity(), 0u);
  textures->release(tex);
}

// From the file to the texture, a large still picture is in memory once
// beside the texture's chain (which a software driver holds in memory too),
// never with all its smaller levels as well.
TEST(ViewerTextures, ALargePictureIsOnceBesideItsTextureNotWithItsLevelsToo) {
  qmtest::GlScreenshot main("viewer_texture_peak", 64, 64);
  ASSERT_TRUE(main.ready());
  qmtest::TempDir dir;
  const uint32_t side = 4096;  // 64 MiB of RGBA; its chain 85 MiB
  const std::vector<uint8_t> px = noise_rgba(side, side);
  const std::filesystem::path file = dir.path() / "noise.png";
  ASSERT_TRUE(stbi_write_png(file.c_str(), int(side), int(side), 4, px.data(), int(side) * 4));
  auto textures = gl_viewer_textures();
  ASSERT_GE(textures->max_texture_side(), side);
  const uint64_t pixels_kib = uint64_t(side) * side * 4 / 1024, chain_kib = pixels_kib * 4 / 3;
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak starts again from what is resident now
  }
  const uint64_t before = status_kib("VmRSS:");
  ASSERT_LT(status_kib("VmHWM:"), before + 8 * 1024) << "this system cannot reset the peak";
  auto decoded = decode_for_viewer(file, side, 0, [] { return false; });
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->frames.size(), 1u);
  const uint64_t tex = textures->upload(decoded->frames[0], "peak");
  ASSERT_NE(tex, 0u);
  const uint64_t growth = status_kib("VmHWM:") - before;
  textures->release(tex);
  // The picture and the chain (and the sanitizer's eighth for them), and an
  // eighth of the picture more; all its levels beside them are a third.
#if defined(__SANITIZE_ADDRESS__)
  const uint64_t held_kib = (pixels_kib + chain_kib) * 9 / 8;
#else
  const uint64_t held_kib = pixels_kib + chain_kib;
#endif
  EXPECT_LT(growth, held_kib + pixels_kib / 8)
      << "peak growth " << growth / 1024 << " MiB for " << pixels_kib / 1024 << " MiB of pixels";
}

// Every texture of the interface a viewer window draws (the font atlas, its
// icons at odd and even sizes) is sampled one way, clamped at its edges, and
// has power-of-two sides: a software renderer compiles that drawing once
// instead of once for each kind of texture before the first picture shows.
// An icon's quad still covers exactly the icon's own pixels.
TEST(ViewerTextures, TheInterfacesTexturesAreAllSampledOneWay) {
  qmtest::GlScreenshot main("viewer_texture_sampling", 320, 120);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1.25f);
  main.render(1, [] {});  // the main window's own atlas texture
  qmtest::TempDir dir;
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  const ViewerLook look{Theme::Dark, 15, 1.25f};
  ImageViewer* image = open_loaded_picture(host, dir.path(), look);
  ASSERT_NE(image, nullptr);
  host.draw(look);
  const ImGuiContext* viewer_ctx = host.surface(0)->context();
  const ImDrawData& dd = viewer_ctx->Viewports[0]->DrawDataP;
  const uint64_t picture = image->loaded()->frames.front().texture;
  const auto pot = [](GLint side) { return side > 0 && (side & (side - 1)) == 0; };
  std::set<std::pair<GLint, GLint>> icon_sizes;
  int interface_textures = 0;
  for (int l = 0; l < dd.CmdListsCount; ++l) {
    const ImDrawList* list = dd.CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const GLuint tex = GLuint(reinterpret_cast<intptr_t>(cmd.TextureId));
      if (cmd.UserCallback || tex == picture) continue;  // the picture has its own smaller levels
      ++interface_textures;
      glBindTexture(GL_TEXTURE_2D, tex);
      GLint w = 0, h = 0, wrap_s = 0, wrap_t = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
      EXPECT_TRUE(pot(w) && pot(h)) << "texture " << tex << " is " << w << " x " << h;
      EXPECT_EQ(wrap_s, GL_CLAMP_TO_EDGE) << "texture " << tex;
      EXPECT_EQ(wrap_t, GL_CLAMP_TO_EDGE) << "texture " << tex;
      if (tex == GLuint(reinterpret_cast<intptr_t>(dd.CmdLists[0]->CmdBuffer[0].TextureId))) continue;
      if (w > 64) continue;  // the font atlas
      // An icon: one quad whose texture corners cover its pixels and no more.
      float u_max = 0, v_max = 0, x0 = 1e9f, x1 = -1e9f;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& q = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
        u_max = std::max(u_max, q.uv.x), v_max = std::max(v_max, q.uv.y);
        x0 = std::min(x0, q.pos.x), x1 = std::max(x1, q.pos.x);
      }
      if (cmd.ElemCount != 6) continue;  // icons are single quads
      const float drawn = x1 - x0;
      EXPECT_NEAR(u_max * float(w), std::round(drawn), 0.01f) << "icon texture " << tex;
      EXPECT_NEAR(v_max * float(h), std::round(drawn), 0.01f) << "icon texture " << tex;
      icon_sizes.insert({w, h});
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_GT(interface_textures, 5);
  EXPECT_FALSE(icon_sizes.empty());
}

}  // namespace
}  // namespace quillmoor
