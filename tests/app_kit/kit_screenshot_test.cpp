// The kit's widgets in a real SDL + OpenGL window under Xvfb, both themes:
// the frame is read back and checked for real content, and kept as a PNG
// under the build tree (build/test/screenshots) for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/kit/zoom.h"
#include "gl_screenshot.h"
#include "peer_skip.h"
#include "pictures/lucide.h"

namespace quillmoor {
namespace {

using qmtest::GlScreenshot;
using qmtest::save_screenshot;
using qmtest::Shot;

constexpr int kWidth = 820;
constexpr int kHeight = 560;

void draw_gallery(const ThemePalette& p, uint8_t& option, float scale) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("kit_gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  (void)dialog_header(p, "info", p.accent, "Interface kit");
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
  option_button_row("protocol", options, option, p, changed);
  ImGui::SameLine(0, 24);
  ZoomAction zoom = ZoomAction::None;
  ui_zoom_buttons(scale, p, zoom, Lang::Fr);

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
  for (const LucideIcon& icon : lucide_icons()) {
    if (column++ % 27) ImGui::SameLine(0, 10 * ui_zoom());
    draw_icon(lucide_icon(icon.name, 16, p.text));
  }
  ImGui::End();
}

class KitScreenshot : public testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_DISPLAY();
    gl_.emplace("kit", kWidth, kHeight);
    ASSERT_TRUE(gl_->ready());
  }

  void TearDown() override { gl_.reset(); }

  Shot render(Theme theme, float scale) {
    install_fonts(gl_->ctx(), theme, 15.0f, scale);
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    uint8_t option = 1;
    Shot shot = gl_->render(3, [&] { draw_gallery(p, option, scale); });
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return shot;
  }

  void save(const Shot& shot, const std::string& name) { ASSERT_TRUE(save_screenshot(shot, name)); }

  void expect_real_content(const Shot& shot, Theme theme) {
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    const size_t total = size_t(kWidth) * kHeight;
    // The window fill covers most of it, but far from all.
    const size_t fill = shot.count(p.panel);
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

  std::optional<GlScreenshot> gl_;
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
  EXPECT_GT(zoomed.count(ThemePalette::for_dark_mode(true).accent), dark.count(ThemePalette::for_dark_mode(true).accent));
}

}  // namespace
}  // namespace quillmoor
