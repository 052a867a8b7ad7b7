// Mutated PDFs through the engine's open path and every page call: no crash,
// no hang, no leak (the suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "fpdf_types.h"
#include "pdf_fixtures.h"
#include "temp_dir.h"

namespace {

// Feeds damaged copies of one generated PDF to the engine to show that bad input ends in a refused
// open or a normal close. The test edits the seed bytes at random and passes each result to
// fuzz_exercise, which opens it from memory and, for at most four pages, reads the size, renders,
// extracts text and searches. The engine reads from the caller's buffer, so the bytes must outlive
// the document. Handles close from the inside out: search, text page, page, document.
void fuzz_exercise(const std::vector<char>& bytes) {
  FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
  if (!doc) return;
  const int pages = FPDF_GetPageCount(doc);
  for (int i = 0; i < pages && i < 4; ++i) {
    FS_SIZEF size{};
    FPDF_GetPageSizeByIndexF(doc, i, &size);
    FPDF_PAGE page = FPDF_LoadPage(doc, i);
    if (!page) continue;
    std::vector<unsigned char> px(64 * 64 * 4);
    if (FPDF_BITMAP b = FPDFBitmap_CreateEx(64, 64, FPDFBitmap_BGRA, px.data(), 64 * 4)) {
      FPDF_RenderPageBitmap(b, page, 0, 0, 64, 64, 0, 3);
      FPDFBitmap_Destroy(b);
    }
    if (FPDF_TEXTPAGE t = FPDFText_LoadPage(page)) {
      const int n = FPDFText_CountChars(t);
      if (n > 0) {
        std::vector<unsigned short> text(size_t(n) + 1);
        FPDFText_GetText(t, 0, n, text.data());
        FPDFText_CountRects(t, 0, n);
      }
      const unsigned short q[] = {'a', 0};
      if (FPDF_SCHHANDLE s = FPDFText_FindStart(t, q, 0, 0)) {
        while (FPDFText_FindNext(s)) {
        }
        FPDFText_FindClose(s);
      }
      FPDFText_ClosePage(t);
    }
    FPDF_ClosePage(page);
  }
  char16_t title[64];
  FPDF_GetMetaText(doc, "Title", title, sizeof title);
  FPDF_CloseDocument(doc);
}

TEST(EngineFuzz, MutatedDocumentsNeverCrashTheOpenPath) {
  qmtest::TempDir dir;
  const auto seed_file = dir / "seed.pdf";
  ASSERT_TRUE(qmtest::make_pdf(seed_file,
                               {{300, 300, {{20, 40, 12, "fuzz seed text"}}, {{10, 10, 50, 50, 0, 0, 1}}},
                                {200, 100, {{10, 30, 9, "page two"}}, {}}},
                               "Seed"));
  const std::string seed_text = qmtest::read_file(seed_file);
  const std::vector<char> seed(seed_text.begin(), seed_text.end());
  FPDF_InitLibrary();
  // The fixed seed gives the same sequence of edits on each run; only the number of documents
  // reached before the time limit varies.
  std::mt19937 rng(24);
  // A few seconds at most; the count keeps slow machines from running long.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  for (; runs < 2000 && std::chrono::steady_clock::now() < until; ++runs) {
    std::vector<char> bytes = seed;
    const int kind = static_cast<int>(rng() % 4);
    const int edits = 1 + static_cast<int>(rng() % 8);
    // The kind is drawn once per document, so its one to eight edits are all alike. Cutting at
    // position 0 empties the buffer, and the emptiness check then ends the loop before the modulo
    // by size would divide by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = rng() % bytes.size();
      switch (kind) {
        case 0: bytes[at] = static_cast<char>(rng()); break;                       // a byte changed
        case 1: bytes.resize(at); break;                                           // cut short
        case 2: bytes.insert(bytes.begin() + static_cast<long>(at), 1 + rng() % 64, '9'); break;  // big numbers
        // The end is clamped to the buffer: with 100 bytes, a start of 90 and a length of 31, only
        // the last 10 go.
        default: bytes.erase(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(std::min(bytes.size(), at + rng() % 32)));
      }
    }
    fuzz_exercise(bytes);
  }
  FPDF_DestroyLibrary();
  EXPECT_GT(runs, 0);
}

}  // namespace
