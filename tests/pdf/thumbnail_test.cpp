// Page 1 of a PDF as RGBA within a box, for the thumbnail loader.
#include <gtest/gtest.h>

#include "languages.h"
#include "pdf/pdf_thumbnail.h"
#include "pdf_fixtures.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace {

// Checks the drawing of a PDF's first page into a box of given pixel size, which yields either an
// RGBA picture or an error text. The documents are made on the spot; one test samples pixels of
// the picture, the other goes through the refusals.
TEST(PdfThumbnail, FirstPageFitsTheBoxWithItsColours) {
  qmtest::TempDir dir;
  const auto file = dir / "thumb.pdf";
  // Page 1: 400 x 800 with a red top half; page 2 would be blue.
  ASSERT_TRUE(qmtest::make_pdf(file, {{400, 800, {}, {{0, 0, 400, 400, 1, 0, 0}}}, {800, 400, {}, {{0, 0, 800, 400, 0, 0, 1}}}}));
  auto t = quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, file, 128, 128);
  ASSERT_TRUE(t) << t.error();
  // The tighter side decides: 128 / 800 is 0.16, and 400 * 0.16 gives a width of 64.
  EXPECT_EQ(t->width, 64u);
  EXPECT_EQ(t->height, 128u);
  ASSERT_EQ(t->rgba.size(), 64u * 128 * 4);
  auto px = [&](uint32_t x, uint32_t y) { return &t->rgba[(size_t(y) * t->width + x) * 4]; };
  // Row 30 is in the red half, rows 0 to 63; strong red with little blue also rules out page 2.
  EXPECT_GT(px(32, 30)[0], 240);
  EXPECT_LT(px(32, 30)[2], 20);
  EXPECT_GT(px(32, 100)[1], 240);  // white lower half
  EXPECT_EQ(px(32, 100)[3], 255);
}

TEST(PdfThumbnail, BrokenLockedAndOddSizesGiveErrors) {
  qmtest::ScopedLanguages languages(quillmoor::Lang::En);
  qmtest::TempDir dir;
  qmtest::write_file(dir / "junk.pdf", "%PDF-1.4 junk");
  EXPECT_EQ(quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, dir / "junk.pdf", 64, 64).error(), "Not a valid PDF or damaged.");
  EXPECT_FALSE(quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, dir / "missing.pdf", 64, 64));
  // The library is reported before the broken document, and in French although the language is
  // English.
  EXPECT_TRUE(quillmoor::render_pdf_first_page(dir / "nolib.so", dir / "junk.pdf", 64, 64)
                  .error()
                  .starts_with("Impossible de charger "));
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, {{100, 100, {}, {}}}));
  // The document is good here, so only the zero width and then the huge height can cause the
  // refusal.
  EXPECT_FALSE(quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, plain, 0, 64));
  EXPECT_FALSE(quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, plain, 64, 100000));
  const auto locked = dir / "locked.pdf";
  if (!qmtest::encrypt_pdf(plain, locked, "pw")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  EXPECT_EQ(quillmoor::render_pdf_first_page(QM_PDFIUM_LIB, locked, 64, 64).error(), "The document is password protected.");
}

}  // namespace
