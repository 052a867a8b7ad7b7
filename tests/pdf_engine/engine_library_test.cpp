// The engine library on its own, through its C functions, on PDFs drawn by
// cairo: pages and sizes, a rendered pixel, text and character boxes, search
// indices and the load error codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fpdf_types.h"
#include "pdf_fixtures.h"
#include "peer_skip.h"
#include "temp_dir.h"

namespace {

std::vector<char> engine_read_bytes(const std::filesystem::path& p) {
  const std::string s = qmtest::read_file(p);
  return std::vector<char>(s.begin(), s.end());
}

std::u16string engine_u16(const char* ascii) {
  std::u16string out;
  for (const char* c = ascii; *c; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

// One document open for the test's life, its bytes kept as the library asks.
struct OpenedDoc {
  std::vector<char> bytes;
  FPDF_DOCUMENT doc = nullptr;
  explicit OpenedDoc(const std::filesystem::path& p, const char* password = nullptr) : bytes(engine_read_bytes(p)) {
    doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), password);
  }
  ~OpenedDoc() {
    if (doc) FPDF_CloseDocument(doc);
  }
};

class EngineLibrary : public ::testing::Test {
 protected:
  void SetUp() override { FPDF_InitLibrary(); }
  void TearDown() override { FPDF_DestroyLibrary(); }
  qmtest::TempDir dir;
};

TEST_F(EngineLibrary, PageCountAndSizesOfPagesOfSeveralSizes) {
  const auto file = dir / "sizes.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {}, {}}, {300, 200, {}, {}}, {842, 595, {}, {}}}, "  Sizes test  "));
  OpenedDoc d(file);
  ASSERT_NE(d.doc, nullptr);
  ASSERT_EQ(FPDF_GetPageCount(d.doc), 3);
  const float expected[3][2] = {{612, 792}, {300, 200}, {842, 595}};
  for (int i = 0; i < 3; ++i) {
    FS_SIZEF size{};
    ASSERT_TRUE(FPDF_GetPageSizeByIndexF(d.doc, i, &size));
    EXPECT_FLOAT_EQ(size.width, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(size.height, expected[i][1]) << i;
  }
  FS_SIZEF none{};
  EXPECT_FALSE(FPDF_GetPageSizeByIndexF(d.doc, 3, &none));
  EXPECT_EQ(FPDF_LoadPage(d.doc, 3), nullptr);
  EXPECT_EQ(FPDF_LoadPage(d.doc, -1), nullptr);

  // The title: bytes needed first, then UTF-16 with its terminator.
  const unsigned long needed = FPDF_GetMetaText(d.doc, "Title", nullptr, 0);
  ASSERT_EQ(needed, (std::strlen("  Sizes test  ") + 1) * 2);
  std::u16string title(needed / 2, u'\0');
  EXPECT_EQ(FPDF_GetMetaText(d.doc, "Title", title.data(), needed), needed);
  EXPECT_EQ(title, engine_u16("  Sizes test  ") + u'\0');
}

TEST_F(EngineLibrary, RendersABoxWhereThePageHasIt) {
  const auto file = dir / "box.pdf";
  // A red box 100 x 50 points at (100, 200) from the top-left corner.
  ASSERT_TRUE(qmtest::make_pdf(file, {{400, 400, {}, {{100, 200, 100, 50, 1, 0, 0}}}}));
  OpenedDoc d(file);
  ASSERT_NE(d.doc, nullptr);
  FPDF_PAGE page = FPDF_LoadPage(d.doc, 0);
  ASSERT_NE(page, nullptr);
  const int w = 800, h = 800;  // scale 2
  std::vector<unsigned char> pixels(size_t(w) * h * 4, 0);
  FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, pixels.data(), w * 4);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF));
  FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
  FPDFBitmap_Destroy(bitmap);
  FPDF_ClosePage(page);
  auto px = [&](int x, int y) { return &pixels[(size_t(y) * w + x) * 4]; };
  // Inside the box, in device pixels: (200..400, 400..500). B, G, R, A.
  const unsigned char* in = px(300, 450);
  EXPECT_LT(in[0], 10);
  EXPECT_LT(in[1], 10);
  EXPECT_GT(in[2], 245);
  EXPECT_EQ(in[3], 255);
  for (auto [x, y] : {std::pair{100, 450}, {300, 350}, {300, 550}, {500, 450}}) {
    const unsigned char* out = px(x, y);
    EXPECT_GT(out[0], 245) << x << "," << y;
    EXPECT_GT(out[1], 245) << x << "," << y;
    EXPECT_GT(out[2], 245) << x << "," << y;
  }
}

// A fill of the whole bitmap is written only when a render does not cover
// it all; what the caller finds in its buffer is the same either way.
TEST_F(EngineLibrary, AWholeBitmapFillShowsWhereThePageDoesNotCover) {
  const auto file = dir / "white.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{100, 100, {}, {}}}));
  OpenedDoc d(file);
  ASSERT_NE(d.doc, nullptr);
  FPDF_PAGE page = FPDF_LoadPage(d.doc, 0);
  ASSERT_NE(page, nullptr);
  struct Case {
    const char* name;
    int start_x, size;  // the page's place and side in a 200 x 200 bitmap; size 0: no render
    int probe_x;        // a pixel of the first row to look at
    bool page_white;    // that pixel shows the page, not the fill
  };
  const Case cases[] = {
      {"page covers the bitmap", 0, 200, 150, true},
      {"page on the left half", 0, 100, 150, false},
      {"page moved right", 100, 200, 50, false},
      {"nothing rendered", 0, 0, 50, false},
  };
  for (const Case& c : cases) {
    const int w = 200, h = 200;
    std::vector<unsigned char> pixels(size_t(w) * h * 4, 7);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, pixels.data(), w * 4);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFF00FF00));  // opaque green
    if (c.size > 0) FPDF_RenderPageBitmap(bitmap, page, c.start_x, 0, c.size, c.size, 0, 0);
    FPDFBitmap_Destroy(bitmap);
    const unsigned char* px = &pixels[size_t(c.probe_x) * 4];
    if (c.page_white) {
      EXPECT_GT(px[0], 245) << c.name;
      EXPECT_GT(px[2], 245) << c.name;
    } else {
      EXPECT_EQ(px[0], 0) << c.name;
      EXPECT_EQ(px[1], 255) << c.name;
      EXPECT_EQ(px[2], 0) << c.name;
      EXPECT_EQ(px[3], 255) << c.name;
    }
  }
  FPDF_ClosePage(page);
}

TEST_F(EngineLibrary, TextAndCharacterBoxesInPageUnitsYUpwards) {
  const auto file = dir / "text.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 100, 20, "Hello World"}, {72, 200, 20, "Second line"}}, {}}}));
  OpenedDoc d(file);
  ASSERT_NE(d.doc, nullptr);
  FPDF_PAGE page = FPDF_LoadPage(d.doc, 0);
  FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
  ASSERT_NE(text, nullptr);
  const int n = FPDFText_CountChars(text);
  std::u16string buf(size_t(n) + 1, u'?');
  ASSERT_EQ(FPDFText_GetText(text, 0, n, reinterpret_cast<unsigned short*>(buf.data())), n + 1);
  buf.pop_back();
  EXPECT_EQ(buf, engine_u16("Hello World\nSecond line"));

  // 'H' is the first character: its box starts at x 72 and sits on the
  // baseline at 792 - 100 = 692 points from the bottom.
  ASSERT_EQ(FPDFText_CountRects(text, 0, 1), 1);
  double l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(FPDFText_GetRect(text, 0, &l, &t, &r, &b));
  EXPECT_NEAR(l, 72, 1.5);
  EXPECT_GT(r, l + 5);
  EXPECT_GT(t, 692 + 10);  // the cap height is above the baseline
  EXPECT_LT(b, 692 + 1);
  EXPECT_GT(b, 692 - 8);

  // Both lines together give one rectangle per line.
  EXPECT_EQ(FPDFText_CountRects(text, 0, n), 2);
  double t2 = 0, l2 = 0, r2 = 0, b2 = 0;
  ASSERT_TRUE(FPDFText_GetRect(text, 1, &l2, &t2, &r2, &b2));
  EXPECT_NEAR(t2, t - 100, 2);
  EXPECT_FALSE(FPDFText_GetRect(text, 2, &l2, &t2, &r2, &b2));
  FPDFText_ClosePage(text);
  FPDF_ClosePage(page);
}

TEST_F(EngineLibrary, SearchGivesCharacterIndicesIgnoringCase) {
  const auto file = dir / "search.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 100, 14, "alpha beta Alpha"}, {72, 140, 14, "ALPHABET"}}, {}}}));
  OpenedDoc d(file);
  FPDF_PAGE page = FPDF_LoadPage(d.doc, 0);
  FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
  ASSERT_NE(text, nullptr);
  const std::u16string query = engine_u16("alpha");
  FPDF_SCHHANDLE s = FPDFText_FindStart(text, reinterpret_cast<FPDF_WIDESTRING>(query.c_str()), 0, 0);
  ASSERT_NE(s, nullptr);
  std::vector<int> found;
  while (FPDFText_FindNext(s)) {
    found.push_back(FPDFText_GetSchResultIndex(s));
    EXPECT_EQ(FPDFText_GetSchCount(s), 5);
  }
  FPDFText_FindClose(s);
  // "alpha beta Alpha\nALPHABET": 0, 11, 17.
  EXPECT_EQ(found, (std::vector<int>{0, 11, 17}));
  // The match on the second line lies on it.
  ASSERT_EQ(FPDFText_CountRects(text, 17, 5), 1);
  double l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(FPDFText_GetRect(text, 0, &l, &t, &r, &b));
  EXPECT_LT(b, 792 - 140 + 1);
  EXPECT_GT(t, 792 - 140);

  // Case kept on request.
  const std::u16string upper = engine_u16("Alpha");
  s = FPDFText_FindStart(text, reinterpret_cast<FPDF_WIDESTRING>(upper.c_str()), FPDF_MATCHCASE, 0);
  ASSERT_TRUE(FPDFText_FindNext(s));
  EXPECT_EQ(FPDFText_GetSchResultIndex(s), 11);
  EXPECT_FALSE(FPDFText_FindNext(s));
  FPDFText_FindClose(s);
  FPDFText_ClosePage(text);
  FPDF_ClosePage(page);
}

TEST_F(EngineLibrary, PageToDeviceMapsCornersForEachRotation) {
  const auto file = dir / "device.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{200, 100, {}, {}}}));
  OpenedDoc d(file);
  FPDF_PAGE page = FPDF_LoadPage(d.doc, 0);
  ASSERT_NE(page, nullptr);
  struct Case {
    int rotate;
    double px, py;
    int dx, dy;
  };
  // A 400 x 200 device frame; page point (0, 100) is the top-left corner.
  const Case cases[] = {
      {0, 0, 100, 0, 0}, {0, 200, 0, 400, 200}, {0, 50, 75, 100, 50},
      {2, 0, 100, 400, 200}, {1, 0, 100, 400, 0}, {3, 0, 100, 0, 200},
  };
  for (const Case& c : cases) {
    int x = -1, y = -1;
    ASSERT_TRUE(FPDF_PageToDevice(page, 0, 0, 400, 200, c.rotate, c.px, c.py, &x, &y));
    EXPECT_EQ(x, c.dx) << c.rotate << " " << c.px << "," << c.py;
    EXPECT_EQ(y, c.dy) << c.rotate << " " << c.px << "," << c.py;
  }
  FPDF_ClosePage(page);
}

TEST_F(EngineLibrary, LoadErrorCodes) {
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, {{612, 792, {{72, 100, 20, "secret"}}, {}}}));
  const auto locked = dir / "locked.pdf";
  if (!qmtest::encrypt_pdf(plain, locked, "s3cret")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  qmtest::write_file(dir / "junk.pdf", "this is not a PDF at all, only some text\n");
  struct Case {
    const char* file;
    const char* password;
    unsigned long error;  // FPDF_ERR_SUCCESS: opens
  };
  const Case cases[] = {
      {"plain.pdf", nullptr, FPDF_ERR_SUCCESS},     {"locked.pdf", nullptr, FPDF_ERR_PASSWORD},
      {"locked.pdf", "wrong", FPDF_ERR_PASSWORD},   {"locked.pdf", "s3cret", FPDF_ERR_SUCCESS},
      {"locked.pdf", "owner-s3cret", FPDF_ERR_SUCCESS}, {"junk.pdf", nullptr, FPDF_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    OpenedDoc d(dir / c.file, c.password);
    EXPECT_EQ(d.doc != nullptr, c.error == FPDF_ERR_SUCCESS) << c.file << " " << (c.password ? c.password : "-");
    EXPECT_EQ(FPDF_GetLastError(), c.error) << c.file << " " << (c.password ? c.password : "-");
  }
  EXPECT_EQ(FPDF_LoadMemDocument64(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_FORMAT));
}

}  // namespace
