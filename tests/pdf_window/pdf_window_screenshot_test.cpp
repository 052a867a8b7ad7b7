// A rendered page in a real SDL + OpenGL window under Xvfb, through the GL
// textures the application uses; kept as PNG for a person to look at.
#include <gtest/gtest.h>

#include "app/kit/fonts.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "gl_screenshot.h"
#include "languages.h"
#include "pdf_fixtures.h"
#include "app/pdf_window/pdf_viewer_window.h"
#include "pdf_viewer_support.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

TEST(PdfWindowScreenshot, ARenderedPageWithItsBoxAndText) {
  QM_REQUIRE_DISPLAY();
  qmtest::ScopedLanguages languages(Lang::En);
  qmtest::TempDir dir;
  const auto file = dir / "shot.pdf";
  // A green box across the top of page 1 and a line of text under it.
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 200, 28, "Quillmoor renders this page"}}, {{72, 72, 468, 80, 0, 0.6, 0.2}}},
                                      {612, 792, {{72, 100, 20, "Second page"}}, {}}}));
  qmtest::GlScreenshot gl("pdf", 900, 700);
  ASSERT_TRUE(gl.ready());
  install_fonts(gl.ctx(), Theme::Dark, 15.0f, 1.0f);
  std::unique_ptr<PdfViewer> viewer = PdfViewer::open(file, false, pdfwin::services(gl_viewer_textures()));
  auto frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("viewer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ViewerBodyInputs in{ImVec2(0, 0), ImVec2(900, 700), true, false, std::nullopt, {}};
    show_pdf_viewer_window(*viewer, in);
    ImGui::End();
  };
  ASSERT_TRUE(qmtest::eventually([&] {
    gl.render(1, frame);
    return viewer->textures.contains(0);
  }));
  const qmtest::Shot shot = gl.render(3, frame);
  EXPECT_TRUE(qmtest::save_screenshot(shot, "pdf_viewer_page.png"));
  // Fit width: (900 - 46) / 612 points per page unit; the page starts 16
  // below the header and is centred.
  const float zoom = (900.0f - 46) / 612;
  EXPECT_NEAR(viewer->zoom, zoom, 0.001);
  const float page_left = (900 - 612 * zoom) / 2;  // no scroll bar would fit a narrower content
  const int header = 34;
  auto at_page = [&](float px, float py) {
    return shot.at(static_cast<int>(page_left + px * zoom), static_cast<int>(header + 16 + py * zoom));
  };
  const uint8_t* box = at_page(300, 110);
  EXPECT_LT(box[0], 40);
  EXPECT_GT(box[1], 120);
  EXPECT_LT(box[2], 90);
  const uint8_t* margin = at_page(30, 400);
  EXPECT_GT(margin[0], 245);
  EXPECT_GT(margin[1], 245);
  EXPECT_GT(margin[2], 245);
  // Dark text pixels in the line under the box.
  size_t dark = 0;
  for (float x = 72; x < 450; x += 1)
    for (float y = 178; y < 202; y += 1) {
      const uint8_t* px = at_page(x, y);
      dark += px[0] < 80 && px[1] < 80 && px[2] < 80;
    }
  EXPECT_GT(dark, 200u);

  // A search paints the current match orange over the page image.
  viewer->search_text = "renders";
  viewer->submit_search(false);
  ASSERT_TRUE(qmtest::eventually([&] {
    gl.render(1, frame);
    return !viewer->search_pending;
  }));
  ASSERT_EQ(viewer->matches.size(), 1u);
  const qmtest::Shot found = gl.render(3, frame);
  EXPECT_TRUE(qmtest::save_screenshot(found, "pdf_viewer_search.png"));
  const PdfMatchRect r = viewer->matches[0].rects.at(0);
  // Orange at alpha 110 over white: red stays high, blue drops. The view
  // has scrolled to bring the match 30 % down.
  EXPECT_GT(viewer->scroll_y, 0);
  const uint8_t* hit = found.at(static_cast<int>(page_left + (r.left + 2) * zoom),
                                static_cast<int>(header + 16 + (792 - r.top + 3) * zoom - viewer->scroll_y));
  EXPECT_GT(hit[0], 200);
  EXPECT_LT(hit[2], 200);
  viewer.reset();
}

}  // namespace
}  // namespace quillmoor
