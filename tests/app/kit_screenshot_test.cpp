// The kit's widgets in a real SDL + OpenGL window under Xvfb, both themes:
// the frame is read back and checked for real content, and kept as a PNG
// under the build tree (build/test/screenshots) for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "app/icons.h"
#include "app/widgets.h"
#include "app/zoom.h"
#include "lucide.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// SDL's X11 start-up (libdbus) and the Mesa driver keep allocations they
// never free, so the leak checker skips this window's life; the headless
// tests check the kit's own code for leaks.
void ignore_leaks(bool ignore) {
#if defined(__SANITIZE_ADDRESS__)
  // The two calls must be paired, as LeakSanitizer treats an enable without an earlier disable as
  // an error. Allocations made by this thread between them are not reported.
  if (ignore)
    __lsan_disable();
  else
    __lsan_enable();
#else
  (void)ignore;
#endif
}

constexpr int kWidth = 820;
constexpr int kHeight = 560;

// One frame as four bytes per pixel: 820 * 560 * 4 = 1,836,800 bytes. The measurements below read
// red, green and blue and skip alpha.
struct Shot {
  std::vector<uint8_t> rgba;  // top row first
  // Counts exact matches, so the blended pixels on anti-aliased edges do not add to a colour's
  // area.
  size_t count(Color32 c) const {
    size_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
      n += rgba[i] == c.r && rgba[i + 1] == c.g && rgba[i + 2] == c.b;
    return n;
  }
  size_t distinct() const {
    std::set<uint32_t> colours;
    for (size_t i = 0; i < rgba.size(); i += 4)
      colours.insert(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    return colours.size();
  }
  // The weights add up to 1, so black gives 0 and white gives 1. An empty shot gives NaN, which
  // fails both brightness checks.
  double mean_luma() const {
    double sum = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) sum += 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
    return sum / (rgba.size() / 4) / 255.0;
  }
};

void draw_gallery(const ThemePalette& p, uint8_t& option, float scale) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // Begin reads the rounding, so it is set around that call alone. Rounded corners would let the
  // magenta clear colour through, and the content check accepts no such pixel.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("kit_gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  dialog_header(p, "info", p.accent, "Interface kit");
  accent_button(p, "check", "Save");
  ImGui::SameLine();
  danger_button(p, "trash-2", "Delete");
  ImGui::SameLine();
  secondary_button(p, "Cancel");
  ImGui::SameLine();
  accent_button(p, "plus", "");
  ImGui::SameLine();
  toolbar_separator(p);
  ImGui::SameLine();
  icon_button(p, "folder-plus");
  ImGui::SameLine();
  icon_button(p, "copy");
  ImGui::SameLine();
  toolbar_separator(p);
  ImGui::SameLine();
  toolbar_icon_text_button(p.surface, p.text, "languages", "EN");
  ImGui::SameLine();
  ImGui::BeginDisabled();
  secondary_button(p, "Disabled");
  ImGui::EndDisabled();

  const OptionButton options[] = {{0, "FTP"}, {1, "SFTP"}, {2, "WebDAV"}};
  bool changed = false;
  option_button_row(options, option, p, changed);
  ImGui::SameLine(0, 24);
  ZoomAction zoom = ZoomAction::None;
  ui_zoom_buttons(scale, p, zoom, Lang::Fr);

  // Sizes given in pixels have to be scaled by hand: at a zoom of 1.25 this child is 375 by 100.
  ImGui::BeginChild("menu", ImVec2(300 * ui_zoom(), 80 * ui_zoom()), true);
  menu_item_row(p, "pencil", "Rename", "F2");
  menu_item_row(p, "trash-2", "Move to the recycle bin", "Del");
  ImGui::EndChild();
  icon_caption_row("clock", p.muted, "2 min left - 14.2 MB/s");
  icon_caption_row("circle-check", p.success, "Copied 12 files");
  icon_caption_row("triangle-alert", p.warning, "Waiting for the disk");
  dialog_message_label(p.danger, "The name is empty.");
  ImGui::PushFont(text_style_font(TextStyle::Heading));
  ImGui::TextUnformatted("Heading \xc2\xab Deplacer \xe2\x86\x92 Dossier \xc2\xbb \xe2\x88\x92 \xe2\x9a\xa0 \xc3\xa9\xc3\xa8\xc3\xa7");
  ImGui::PopFont();
  ImGui::PushFont(text_style_font(TextStyle::Monospace));
  ImGui::TextUnformatted("monospace 0123456789 sha256");
  ImGui::PopFont();

  // Every icon of the set, tinted with the text colour.
  int column = 0;
  // Icons 0 to 26 share the first row; at index 27 the remainder is 0, SameLine is skipped and a
  // new row starts.
  for (const LucideIcon& icon : lucide_icons()) {
    if (column++ % 27) ImGui::SameLine(0, 10 * ui_zoom());
    draw_icon(lucide_icon(icon.name, 16, p.text));
  }
  ImGui::End();
}

// Owns the SDL window, the OpenGL context and the ImGui context for one test. Each member stays
// null until its step of SetUp succeeds, which is how TearDown knows what there is to release.
class KitScreenshot : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the members at their defaults. TearDown still runs, but then it does
    // little more than SDL_Quit, and it does not enable a leak checker that was not disabled.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    ignore_leaks(true);
    leaks_ignored_ = true;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies these attributes when the window and its context are created, so they have to be
    // set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("kit", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window_, gl_);
    ctx_ = ImGui::CreateContext();
    // Without an ini file no saved window layout can influence the picture, and none is written.
    ImGui::GetIO().IniFilename = nullptr;
    // No SDL backend for ImGui feeds this context, so the display size and frame time are set by
    // hand.
    ImGui::GetIO().DisplaySize = ImVec2(kWidth, kHeight);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
    set_icon_texture_backend(opengl_icon_texture_backend());
  }

  // Releases in reverse order of creation. The icon textures and the renderer need a live OpenGL
  // context, and the kit drops its record of the ImGui context before that pointer becomes
  // invalid.
  void TearDown() override {
    if (ctx_) {
      clear_icon_textures();
      ImGui_ImplOpenGL3_Shutdown();
      forget_kit_context(ctx_);
      ImGui::DestroyContext(ctx_);
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
    if (leaks_ignored_) ignore_leaks(false);
  }

  // Draws the gallery three times, so fonts and layout can settle, and returns the pixels of the
  // third frame.
  Shot render(Theme theme, float scale) {
    install_fonts(ctx_, theme, 15.0f, scale);
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    uint8_t option = 1;
    Shot shot;
    for (int frame = 0; frame < 3; ++frame) {
      // This comes before NewFrame because ImGui locks the font atlas during a frame. The texture
      // on the GPU is replaced too, otherwise glyphs would be sampled from the old atlas.
      if (rebuild_fonts_if_needed(ctx_)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
      }
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      draw_gallery(p, option, scale);
      ImGui::Render();
      glViewport(0, 0, kWidth, kHeight);
      // Magenta marks whatever the gallery window fails to cover; expect_real_content demands that
      // no such pixel remains.
      glClearColor(1, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      // The read comes before the swap, since the back buffer's contents are undefined afterwards.
      if (frame == 2) {
        std::vector<uint8_t> flipped(size_t(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        shot.rgba.resize(flipped.size());
        // OpenGL returns the bottom row first, so row 0 of the shot is copied from row 559 of the
        // buffer and row 559 from row 0.
        for (int y = 0; y < kHeight; ++y)
          std::copy_n(&flipped[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4, &shot.rgba[size_t(y) * kWidth * 4]);
      }
      SDL_GL_SwapWindow(window_);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return shot;
  }

  void save(const Shot& shot, const std::string& name) {
    const fs::path dir = fs::path(QM_TEST_TMP).parent_path() / "screenshots";
    fs::create_directories(dir);
    const fs::path file = dir / name;
    // A failed write ends this helper and marks the test failed, but the test body goes on to its
    // next check.
    ASSERT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 4, shot.rgba.data(), kWidth * 4), 0);
    std::printf("screenshot: %s\n", file.c_str());
  }

  void expect_real_content(const Shot& shot, Theme theme) {
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    const size_t total = size_t(kWidth) * kHeight;
    // The window fill covers most of it, but far from all.
    const size_t fill = shot.count(p.panel);
    // Of 459,200 pixels, more than 183,680 and fewer than 445,424 must have the panel colour,
    // which rules out both a blank window and a missing background.
    EXPECT_GT(fill, total * 4 / 10);
    EXPECT_LT(fill, total * 97 / 100);
    EXPECT_EQ(shot.count(rgb(0xFF00FF)), 0u);  // the window covers the whole frame
    // Solid fills of the accent and danger buttons and the selected option.
    EXPECT_GT(shot.count(p.accent), 500u);
    EXPECT_GT(shot.count(p.danger), 500u);
    EXPECT_GT(shot.count(p.accent_soft), 200u);
    // Anti-aliased text and icons give many shades.
    EXPECT_GT(shot.distinct(), 150u);
  }

  bool leaks_ignored_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(KitScreenshot, EveryWidgetInBothThemes) {
  const Shot dark = render(Theme::Dark, 1.0f);
  save(dark, "kit_widgets_dark.png");
  expect_real_content(dark, Theme::Dark);
  EXPECT_LT(dark.mean_luma(), 0.3);

  const Shot light = render(Theme::Light, 1.0f);
  save(light, "kit_widgets_light.png");
  expect_real_content(light, Theme::Light);
  EXPECT_GT(light.mean_luma(), 0.7);

  // After a zoom change the fonts are rebuilt and uploaded between frames.
  const Shot zoomed = render(Theme::Dark, 1.25f);
  save(zoomed, "kit_widgets_dark_125.png");
  // The frame size stays the same while the widgets grow by a quarter in both directions, so the
  // accent fills must cover more pixels than in the first dark shot.
  EXPECT_GT(zoomed.count(ThemePalette::for_dark_mode(true).accent), dark.count(ThemePalette::for_dark_mode(true).accent));
}

}  // namespace
}  // namespace quillmoor
