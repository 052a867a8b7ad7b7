// Both panes in a real SDL + OpenGL window under Xvfb: the left in the
// details table, the right in the icon grid; kept as PNG under
// build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <set>

#include "app/fonts.h"
#include "app/icons.h"
#include "app/pane_view.h"
#include "lang.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor {
namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 520;

TEST(PaneViewScreenshot, TableAndGridSideBySide) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // SDL's X11 start-up and Mesa keep what they allocate
#endif
  set_languages(Lang::En);
  qmtest::TempDir dir;
  fs::path work = dir / "Projects";
  auto sized = [](const fs::path& f, uintmax_t n) {
    qmtest::write_file(f, "hello\n");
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

  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("panes", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  SDL_GL_MakeCurrent(window, gl);
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(kWidth, kHeight);
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
  set_icon_texture_backend(opengl_icon_texture_backend());
  install_fonts(ctx, Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);

  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  for (int frame = 0; frame < 4; ++frame) {
    if (rebuild_fonts_if_needed(ctx)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    PaneViewCaches caches{sizes, preview, {}};
    const float half = kWidth / 2.0f - 1;
    pane_side_view({left, PaneSide::Left, true, ViewMode::List, p, favorites, false, false, false}, caches,
                   ImVec2(half, kHeight));
    ImGui::SameLine(0, 2);
    pane_side_view({right, PaneSide::Right, false, ViewMode::LargeIcons, p, favorites, false, false, false}, caches,
                   ImVec2(half, kHeight));
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (frame == 3) {
      std::vector<uint8_t> flipped(rgba.size());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
      for (int y = 0; y < kHeight; ++y)
        std::copy_n(&flipped[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4, &rgba[size_t(y) * kWidth * 4]);
    }
    SDL_GL_SwapWindow(window);
    sizes.drain();
  }
  const fs::path out_dir = fs::path(QM_TEST_TMP).parent_path() / "screenshots";
  fs::create_directories(out_dir);
  const fs::path file = out_dir / "pane_views_dark.png";
  EXPECT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0);
  std::printf("screenshot: %s\n", file.c_str());

  auto count = [&](Color32 c) {
    size_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == c.r && rgba[i + 1] == c.g && rgba[i + 2] == c.b;
    return n;
  };
  std::set<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) colours.insert(uint32_t(rgba[i]) << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
  EXPECT_EQ(count(rgb(0xFF00FF)), 0u);
  EXPECT_GT(count(p.bg), size_t(kWidth) * kHeight / 3);
  EXPECT_GT(count(p.panel), 5000u);       // toolbars and the table header
  EXPECT_GT(count(p.accent_soft), 2000u); // the cursor tile of the grid
  EXPECT_GT(colours.size(), 150u);

  clear_icon_textures();
  ImGui_ImplOpenGL3_Shutdown();
  forget_kit_context(ctx);
  ImGui::DestroyContext(ctx);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
}

}  // namespace
}  // namespace quillmoor
