// A real SDL + OpenGL window under Xvfb with an ImGui context drawing through
// the OpenGL backend: frames are read back for checks and kept as PNG under
// build/test/screenshots for a person to look at.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/theme.h"

struct SDL_Window;

namespace qmtest {

// One frame's pixels, RGBA, top row first.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
  size_t count(quillmoor::Color32 c) const;  // pixels of exactly that colour
  size_t distinct() const;                    // how many colours
  double mean_luma() const;                   // 0 (black) to 1 (white)
};

// The window and the kit's context set up on it (icons upload to GL); fonts
// are the caller's to install. The leak checker skips the window's life:
// SDL's X11 start-up (libdbus) and the Mesa driver keep what they allocate.
class GlScreenshot {
 public:
  GlScreenshot(const char* title, int width, int height);
  ~GlScreenshot();
  GlScreenshot(const GlScreenshot&) = delete;
  GlScreenshot& operator=(const GlScreenshot&) = delete;

  // False when the window, GL or the backend failed (already reported).
  bool ready() const { return ready_; }
  ImGuiContext* ctx() const { return ctx_; }
  SDL_Window* window() const { return window_; }
  void* gl_context() const { return gl_; }

  // Draws `frames` frames of `draw` between NewFrame and Render over a
  // magenta clear (uncovered pixels stand out); the last one read back.
  Shot render(int frames, const std::function<void()>& draw);

 private:
  int width_, height_;
  bool ready_ = false;
  SDL_Window* window_ = nullptr;
  void* gl_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  bool backend_ = false;
};

// Writes build/test/screenshots/<name> and prints its path; false on failure.
bool save_screenshot(const Shot& shot, const std::string& name);

}  // namespace qmtest
