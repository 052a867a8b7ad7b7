// The quick-preview window and a hover preview in a real SDL + OpenGL window
// under Xvfb, kept as PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>

#include "app/fonts.h"
#include "app/icons.h"
#include "app/quick_preview.h"
#include "lang.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor {
namespace {

constexpr int kWidth = 1040;
constexpr int kHeight = 500;

TEST(QuickPreviewScreenshot, WindowAndHoverPreview) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // SDL's X11 start-up and Mesa keep what they allocate
#endif
  set_languages(Lang::En);
  qmtest::TempDir dir;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
  qmtest::write_file(dir / "notes.txt", text);
  QuickPreview shown{read_text_preview(dir / "notes.txt"), dir / "notes.txt"};
  FileEntry entry;
  entry.name = "notes.txt";
  entry.path = dir / "notes.txt";
  entry.extension = "txt";
  entry.size = text.size();
  entry.modified = file_time_from_unix(1'700'000'000, 0);
  PreviewCache cache;

  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("preview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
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
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(620, 460));
    PreviewPanelReport report;
    ImGui::Begin("notes.txt###quick_preview", nullptr, ImGuiWindowFlags_NoSavedSettings);
    preview_panel(p, "file-text", "notes.txt", std::string("2.67 kB"), report, true, shown, nullptr);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(650, 10));
    ImGui::Begin("hover", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    hover_preview(cache, entry, nullptr);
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
  }
  const fs::path out_dir = fs::path(QM_TEST_TMP).parent_path() / "screenshots";
  fs::create_directories(out_dir);
  const fs::path file = out_dir / "quick_preview_dark.png";
  EXPECT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0);
  std::printf("screenshot: %s\n", file.c_str());

  // the accent-tinted header icon is drawn, nothing is left uncovered inside the window
  auto count = [&](Color32 c) {
    size_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == c.r && rgba[i + 1] == c.g && rgba[i + 2] == c.b;
    return n;
  };
  EXPECT_GT(count(p.accent), 10u);
  size_t holes = 0;
  for (int y = 40; y < 460; ++y)
    for (int x = 20; x < 620; ++x) {
      const uint8_t* px = &rgba[(size_t(y) * kWidth + x) * 4];
      holes += px[0] == 0xFF && px[1] == 0x00 && px[2] == 0xFF;
    }
  EXPECT_EQ(holes, 0u);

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
