// The Convert / resize dialog in a real SDL + OpenGL window under Xvfb, kept
// as PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include "app/convert_dialog/convert_dialog_window.h"
#include "app/kit/fonts.h"
#include "app_language.h"
#include "gl_screenshot.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

TEST(ConvertDialogScreenshot, EveryRowIsDrawn) {
  QM_REQUIRE_DISPLAY();
  qmtest::EnglishTexts english;
  qmtest::GlScreenshot gl("convert", 620, 560);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  ConvertDialogSettings settings;
  settings.resize_mode = ResizeMode::FitBox;
  settings.output_format = ConvertFormat::WebP;
  ConvertDialogState state = convert_dialog_state({"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"}, settings,
                                                  std::filesystem::path("/photos/web"));
  ConvertDialogShown shown;
  const qmtest::Shot shot = gl.render(4, [&] { image_convert_dialog_window(state, p, false, &shown); });
  EXPECT_TRUE(qmtest::save_screenshot(shot, "convert_dialog_dark.png"));
  EXPECT_GT(shot.count(p.accent), 50u);  // the header icon and the Convert button
  EXPECT_EQ(shown.convert_label, "Convert 3 images");
  EXPECT_GT(shown.convert_min.y, 300);  // below all the rows
  EXPECT_LT(shown.convert_max.y, 560);
}

}  // namespace
}  // namespace quillmoor
