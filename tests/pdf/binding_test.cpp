// Loading the engine library by name: the one-engine rule, every export
// resolved, the failure texts, and what a failed start leaves behind.
#include <gtest/gtest.h>

#include "pdf/pdf_engine.h"
#include "pdf/pdfium_api.h"
#include "pdf_test_engine.h"
#include "temp_dir.h"

namespace {

using quillmoor::pdfium_busy;
using quillmoor::pdfium_worker_start;

// Checks how the engine library is bound and started: exports are resolved, an unusable library
// gives an error text, and a second engine is refused while one runs. A start yields either an
// owned engine or the error. The busy state is shared by the whole process, so a test that starts
// an engine has to drop it before the next one begins.
TEST(PdfBinding, ResolvesAllExportsOfTheBuiltLibrary) {
  auto api = quillmoor::load_pdfium_api(pdftest::engine_library());
  ASSERT_TRUE(api) << api.error();
  EXPECT_NE(api->FPDF_InitLibrary, nullptr);
  EXPECT_NE(api->FPDFText_GetRect, nullptr);
  EXPECT_EQ(quillmoor::kPdfiumExports.front(), "FPDF_InitLibrary");
  EXPECT_EQ(quillmoor::kPdfiumExports.back(), "FPDFText_GetRect");
}

TEST(PdfBinding, ALibraryLackingTheLastExportIsRefusedByItsName) {
  // With an engine still held, the start below would fail for being busy instead of for the
  // lacking export.
  ASSERT_FALSE(pdfium_busy());
  int repaints = 0;
  auto started = pdfium_worker_start(QM_PDFIUM_STUB, [&] { ++repaints; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Fonction PDFium introuvable dans la DLL : FPDFText_GetRect");
  EXPECT_FALSE(pdfium_busy());
  EXPECT_EQ(repaints, 0);
}

TEST(PdfBinding, ALibraryThatDoesNotLoadNamesThePath) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "libpdfium.so", "not a shared object");
  // One path exists but is no library, the other does not exist; both must give the same prefix
  // with the path in it.
  for (const std::filesystem::path& p : {dir / "libpdfium.so", dir / "missing.so"}) {
    auto started = pdfium_worker_start(p, [] {});
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Impossible de charger " + p.string() + " : ")) << started.error();
    EXPECT_FALSE(pdfium_busy());
  }
}

TEST(PdfBinding, OneEngineAtATimeAndANewOneRightAfterTheDrop) {
  auto first = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(pdfium_busy());
  auto second = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "PDFium est deja utilise par une autre instance.");
  EXPECT_TRUE(pdfium_busy());
  // The running engine still answers.
  (*first)->send(quillmoor::pdf_request::Search{"x", 7, 1});
  auto results = pdftest::reply_as<quillmoor::pdf_reply::SearchResults>(**first);
  // Document 7 was never opened, so its search answers under the same id with no matches.
  EXPECT_EQ(results.doc_id, 7u);
  EXPECT_TRUE(results.matches.empty());

  // This destroys the engine the result owns. The busy state is already cleared when the call
  // returns, so the third start needs no wait.
  first->reset();
  EXPECT_FALSE(pdfium_busy());
  auto third = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_TRUE(third) << third.error();
  third->reset();
  EXPECT_FALSE(pdfium_busy());
}

}  // namespace
