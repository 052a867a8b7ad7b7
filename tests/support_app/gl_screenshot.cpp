/*
 * Opens an SDL window with an OpenGL context, draws ImGui frames in it and copies the last one
 * into memory, where its pixels can be counted, averaged or written as PNG. The constructor stops
 * at the first step that fails and leaves ready_ false; render then returns a shot without pixels,
 * and the destructor tests each handle before it frees it. Frames take their size and time step
 * from fixed values, not from the window or a clock.
 */
#include "gl_screenshot.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qmtest {

namespace fs = std::filesystem;

// Alpha is not compared: two pixels with the same red, green and blue both count, whatever their
// opacity.
size_t Shot::count(quillmoor::Color32 c) const {
  size_t n = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == c.r && rgba[i + 1] == c.g && rgba[i + 2] == c.b;
  return n;
}

size_t Shot::distinct() const {
  std::set<uint32_t> colours;
  // Each colour becomes one 24-bit key without its alpha, so 255, 128, 0 is stored as 0xFF8000 and
  // the set keeps it once.
  for (size_t i = 0; i < rgba.size(); i += 4)
    colours.insert(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
  return colours.size();
}

double Shot::mean_luma() const {
  double sum = 0;
  // The three weights add up to 1, so a white pixel adds 255 and the division below brings it back
  // to 1. That division is by the number of pixels, so the shot must hold at least one.
  for (size_t i = 0; i < rgba.size(); i += 4) sum += 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
  return sum / (rgba.size() / 4) / 255.0;
}

GlScreenshot::GlScreenshot(const char* title, int width, int height) : width_(width), height_(height) {
#if defined(__SANITIZE_ADDRESS__)
  // Comes before the first early return, so the enable call in the destructor has its match even
  // when the set-up fails.
  __lsan_disable();
#endif
  // X only, as the program asks: SDL would otherwise fall back to a driver
  // without X windows when the server refuses it, and fail much later.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
    return;
  }
  // SDL reads these attributes when it creates the window and the context, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window_) {
    ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
    return;
  }
  gl_ = SDL_GL_CreateContext(window_);
  if (!gl_) {
    ADD_FAILURE() << "SDL_GL_CreateContext: " << SDL_GetError();
    return;
  }
  SDL_GL_MakeCurrent(window_, gl_);
  ctx_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window positions, so one run cannot change
  // the layout of the next.
  io.IniFilename = nullptr;
  // No platform backend feeds this context, so the size and the time step that NewFrame needs are
  // set by hand.
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DeltaTime = 1.0f / 60.0f;
  backend_ = ImGui_ImplOpenGL3_Init("#version 130");
  if (!backend_) {
    ADD_FAILURE() << "ImGui_ImplOpenGL3_Init failed";
    return;
  }
  quillmoor::create_renderer_objects();
  quillmoor::set_icon_texture_backend(quillmoor::opengl_icon_texture_backend());
  ready_ = true;
}

GlScreenshot::~GlScreenshot() {
  // Textures and renderer objects can only be deleted while the GL context lives, so the ImGui
  // side goes first, then GL, the window and SDL.
  if (ctx_) {
    ImGui::SetCurrentContext(ctx_);
    quillmoor::clear_icon_textures();
    if (backend_) ImGui_ImplOpenGL3_Shutdown();
    quillmoor::forget_kit_context(ctx_);
    ImGui::DestroyContext(ctx_);
  }
  if (gl_) SDL_GL_DeleteContext(gl_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
}

Shot GlScreenshot::render(int frames, const std::function<void()>& draw) {
  Shot shot{width_, height_, {}};
  if (!ready_) return shot;
  ImGui::SetCurrentContext(ctx_);
  for (int frame = 0; frame < frames; ++frame) {
    // Has to happen before NewFrame, which locks the font atlas until the frame ends.
    if (quillmoor::rebuild_fonts_if_needed(ctx_)) quillmoor::remake_fonts_texture();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, width_, height_);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The read comes before the swap, since the back buffer's content is undefined after it. With
    // `frames` at 0 the loop never runs and the shot stays empty.
    if (frame == frames - 1) {
      // GL's rows run bottom up
      const size_t row = size_t(width_) * 4;
      std::vector<uint8_t> flipped(row * height_);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
      shot.rgba.resize(flipped.size());
      // Turns the rows over: with a height of 3, row 0 of the shot comes from GL's row 2 and row 2
      // from GL's row 0.
      for (int y = 0; y < height_; ++y) std::copy_n(&flipped[size_t(height_ - 1 - y) * row], row, &shot.rgba[size_t(y) * row]);
    }
    SDL_GL_SwapWindow(window_);
  }
  return shot;
}

bool save_screenshot(const Shot& shot, const std::string& name) {
  const fs::path dir = fs::path(QM_TEST_TMP).parent_path() / "screenshots";
  fs::create_directories(dir);
  const fs::path file = dir / name;
  const bool written = stbi_write_png(file.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4) != 0;
  std::printf("screenshot: %s\n", file.c_str());
  return written;
}

}  // namespace qmtest
