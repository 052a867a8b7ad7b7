// The connection form with favourites in a real SDL + OpenGL window under
// Xvfb, kept as PNG under build/test/screenshots for a person to look at.
#include <gtest/gtest.h>

#include "app/connect/connect_window.h"
#include "app/kit/fonts.h"
#include "app_language.h"
#include "gl_screenshot.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

TEST(ConnectWindowScreenshot, FramedProtocolsAndFavorites) {
  QM_REQUIRE_DISPLAY();
  qmtest::EnglishTexts english;
  qmtest::GlScreenshot gl("connect", 900, 640);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites(2);
  favorites[0].label = "alice@files.example.com";
  favorites[1].label = "bob@192.168.1.20";
  ConnectDialogRequests req;
  const qmtest::Shot shot = gl.render(6, [&] { show_connect_window(form, favorites, req, p, nullptr); });
  EXPECT_TRUE(qmtest::save_screenshot(shot, "connect_form_favorites_dark.png"));
  // The frames' 1-point lines in the border colour, beside the buttons' outlines.
  EXPECT_GT(shot.count(p.border), 600u);
}

}  // namespace
}  // namespace quillmoor
