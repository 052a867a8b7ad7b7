// An open command palette in a real SDL + OpenGL window under Xvfb, kept as
// PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>

#include "app/command_palette_window.h"
#include "app/fonts.h"
#include "app/icons.h"
#include "lang.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor {
namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 640;

TEST(CommandPaletteScreenshot, FilteredListWithHighlightAndSelection) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // SDL's X11 start-up and Mesa keep what they allocate
#endif
  set_languages(Lang::En);
  qmtest::TempDir home;
  const fs::path data = home.path() / "data";
  for (const char* name : {"Documents", "Downloads", "Desktop", "old notes"}) fs::create_directories(data / name);

  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("palette", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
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

  Pane left(data / "Documents"), right(data / "Downloads");
  left.active_tab().go_to(data / "old notes", false);
  left.active_tab().go_to(data / "Documents", false);
  const std::vector<fs::path> favorites{data, data / "Desktop"};
  const std::vector<DriveInfo> drives;
  std::string query = "do";
  const std::string filter = palette_filter_text(query);
  const std::vector<PaletteItem> rows =
      filter_palette_rows(build_palette_rows({favorites, drives, left, right, Lang::En}), filter);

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
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(p.bg));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::End();
    std::optional<PaletteAction> chosen;
    command_palette_window({ImVec2(0, 0), ImVec2(kWidth, kHeight), query, rows, filter, 1, false}, chosen);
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
  }
  const fs::path out_dir = fs::path(QM_TEST_TMP).parent_path() / "screenshots";
  fs::create_directories(out_dir);
  const fs::path file = out_dir / "command_palette_dark.png";
  EXPECT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0);
  std::printf("screenshot: %s\n", file.c_str());

  auto count = [&](Color32 c) {
    size_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == c.r && rgba[i + 1] == c.g && rgba[i + 2] == c.b;
    return n;
  };
  EXPECT_EQ(count(rgb(0xFF00FF)), 0u);
  EXPECT_GT(count(p.surface), 5000u);  // the selected row
  EXPECT_GT(count(p.accent), 40u);     // its bar (2 x 25), then anti-aliased letters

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
