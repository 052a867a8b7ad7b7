// The worker through the real engine library: what each request brings
// back, coalescing, searches across pages, and refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "pdf/pdf_file_read.h"
#include "pdf/pdf_worker.h"
#include "pdf_fixtures.h"
#include "pdf_test_engine.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using namespace quillmoor;
namespace rq = pdf_request;
namespace rp = pdf_reply;

// Sends requests to a real engine and reads the replies back in order. Each fixture test gets its
// own engine, whose repaint callback runs through a gate, so a test can count the calls or hold
// the worker while requests pile up. A document has to be opened under an id before requests for
// that id bring content, and closing it ends that without a reply. The plain tests call the
// helpers for picture size, bands, file reading and coalescing directly, with no engine.
class PdfWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback uses the gate through this fixture, so the gate has to outlive the engine.
    auto started = pdfium_worker_start(pdftest::engine_library(), [this] { gate.call(); });
    ASSERT_TRUE(started) << started.error();
    engine = std::move(*started);
  }
  // The gate opens first because a test that stopped early may have left the worker blocked in the
  // callback, where it could not finish while the engine is being destroyed.
  void TearDown() override {
    gate.release();
    engine.reset();
  }
  // Takes the next reply in the queue, so earlier replies must have been read before. A reply of
  // another kind marks the test as failed and gives an empty Opened.
  rp::Opened open(const std::filesystem::path& p, uint64_t id, std::optional<std::string> pw = std::nullopt) {
    engine->send(rq::Open{p, std::move(pw), id});
    return pdftest::reply_as<rp::Opened>(*engine);
  }
  rp::OpenFailed open_fails(const std::filesystem::path& p, uint64_t id, std::optional<std::string> pw = std::nullopt) {
    engine->send(rq::Open{p, std::move(pw), id});
    return pdftest::reply_as<rp::OpenFailed>(*engine);
  }
  qmtest::TempDir dir;
  pdftest::RepaintGate gate;
  // Declared after the gate and so destroyed before it, even if TearDown did not run.
  std::unique_ptr<PdfEngine> engine;
};

TEST_F(PdfWorkerTest, OpensWithSizesAndTrimmedTitleAndRendersRgba) {
  const auto file = dir / "doc.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {}, {{0, 0, 306, 396, 0, 0, 1}}}, {300, 200, {}, {}}}, "  My title \n"));
  const rp::Opened o = open(file, 1);
  EXPECT_EQ(o.doc_id, 1u);
  ASSERT_EQ(o.page_sizes.size(), 2u);
  EXPECT_EQ(o.page_sizes[0], (std::array<float, 2>{612, 792}));
  EXPECT_EQ(o.page_sizes[1], (std::array<float, 2>{300, 200}));
  EXPECT_EQ(o.title, std::optional<std::string>("My title"));

  engine->send(rq::Render{1, 0, 9, 2.0f});
  const rp::Rendered r = pdftest::reply_as<rp::Rendered>(*engine);
  EXPECT_EQ(r.serial, 9u);
  EXPECT_EQ(r.width, 1224u);
  EXPECT_EQ(r.height, 1584u);
  EXPECT_FLOAT_EQ(r.scale, 2.0f);
  ASSERT_EQ(r.pixels.size(), r.width * r.height * 4);
  // Rows follow each other without padding, four bytes a pixel, so a pixel starts at (y * width +
  // x) * 4.
  auto px = [&](uint64_t x, uint64_t y) { return &r.pixels[(y * r.width + x) * 4]; };
  // The blue quarter at the top left, white elsewhere; R, G, B, A.
  EXPECT_LT(px(100, 100)[0], 10);
  EXPECT_GT(px(100, 100)[2], 245);
  EXPECT_EQ(px(100, 100)[3], 255);
  // At scale 2 the blue quarter ends at x 612 and y 792, so this point lies in the white part.
  EXPECT_GT(px(1000, 1400)[0], 245);
  EXPECT_GT(px(1000, 1400)[2], 245);
  // The two calls belong to Opened and Rendered. A reply can be read before its repaint has run,
  // hence the wait instead of a plain look at the counter.
  EXPECT_TRUE(gate.wait_calls(2));  // a repaint after every reply
}

// Pages of different sizes, colours and words: a page index off by one
// either way draws or reads another page, and the middle page comes first
// so that no such slip runs past the last page before it shows.
TEST_F(PdfWorkerTest, EachRequestDrawsAndReadsThePageItNames) {
  const auto file = dir / "three.pdf";
  struct Page {
    double w, h, r, g, b;
    const char* word;
  };
  const Page pages[] = {{200, 100, 1, 0, 0, "alpha"}, {300, 150, 0, 1, 0, "bravo"}, {400, 250, 0, 0, 1, "charlie"}};
  std::vector<qmtest::PdfPageSpec> specs;
  // The colour starts 50 below the top and fills the rest of the page; the word sits at 40, above
  // it on white.
  for (const Page& p : pages) specs.push_back({p.w, p.h, {{10, 40, 12, p.word}}, {{0, 50, p.w, p.h - 50, p.r, p.g, p.b}}});
  ASSERT_TRUE(qmtest::make_pdf(file, specs));
  ASSERT_EQ(open(file, 1).page_sizes.size(), 3u);
  uint64_t serial = 0;
  for (uint64_t page : {1u, 0u, 2u}) {
    SCOPED_TRACE(page);
    const Page& want = pages[page];
    engine->send(rq::Render{1, page, ++serial, 1.0f});
    const rp::Rendered r = pdftest::reply_as<rp::Rendered>(*engine);
    ASSERT_EQ(r.page, page);
    EXPECT_EQ(r.width, static_cast<uint32_t>(want.w));
    EXPECT_EQ(r.height, static_cast<uint32_t>(want.h));
    ASSERT_EQ(r.pixels.size(), size_t(r.width) * r.height * 4);
    // Ten rows above the bottom, in the middle: row 90, column 100 on the first page, well inside
    // the colour.
    const uint8_t* px = &r.pixels[(size_t(r.height - 10) * r.width + r.width / 2) * 4];
    // Comparing the two conditions makes a channel be high exactly when the page's colour has it,
    // so a white or black picture fails too.
    EXPECT_EQ(px[0] > 128, want.r > 0.5) << int(px[0]);
    EXPECT_EQ(px[1] > 128, want.g > 0.5) << int(px[1]);
    EXPECT_EQ(px[2] > 128, want.b > 0.5) << int(px[2]);
    engine->send(rq::PageText{1, page});
    EXPECT_EQ(pdftest::reply_as<rp::PageText>(*engine).text, want.word);
  }
  engine->send(rq::Search{"bravo", 1, 7});
  const rp::SearchResults found = pdftest::reply_as<rp::SearchResults>(*engine);
  ASSERT_EQ(found.matches.size(), 1u);
  EXPECT_EQ(found.matches[0].page, 1u);
}

TEST_F(PdfWorkerTest, RendersThatCannotBeDoneFail) {
  const auto file = dir / "one.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {}, {}}}));
  open(file, 3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint64_t id, page;
    float scale;
  };
  // Document 3 has only page 0. In order: a page past the end, then a zero, negative, NaN and
  // infinite scale, and last a document that was never opened.
  const Case cases[] = {{3, 1, 1}, {3, 0, 0}, {3, 0, -1}, {3, 0, nan}, {3, 0, INFINITY}, {4, 0, 1}};
  uint64_t serial = 100;
  for (const Case& c : cases) {
    engine->send(rq::Render{c.id, c.page, ++serial, c.scale});
    const rp::RenderFailed f = pdftest::reply_as<rp::RenderFailed>(*engine);
    // A failure carries the serial, page and document of its request, so it can be matched to what
    // was asked.
    EXPECT_EQ(f.serial, serial);
    EXPECT_EQ(f.page, c.page);
    EXPECT_EQ(f.doc_id, c.id);
  }
}

// A side stops at 16384 and the area at 100 million pixels, with the proportions kept. The area
// cap lands a little under its limit: 1000 x 1000 at 20 gives 9990 a side, not 10000. For 10 x
// 20000 the scale becomes 16384 / 20000 = 0.8192 and the width 8.192 rounds to 8. A side that
// would round to 0 becomes 1.
TEST(PdfRenderSize, CapsBySideAndByArea) {
  struct Case {
    float w, h, scale;
    uint32_t pw, ph;
  };
  const Case cases[] = {
      {612, 792, 2, 1224, 1584}, {612, 792, 20, 8782, 11365}, {1000, 1000, 20, 9990, 9990}, {10, 20000, 1, 8, 16384},
      {0.1f, 0.1f, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const PdfRenderSize s = pdf_render_size(c.w, c.h, c.scale);
    EXPECT_EQ(s.width, c.pw) << c.w << "x" << c.h << "@" << c.scale;
    EXPECT_EQ(s.height, c.ph) << c.w << "x" << c.h << "@" << c.scale;
    EXPECT_LE(static_cast<double>(s.width) * s.height, 100000000.0);
  }
  // The scale handed back is the one really used, not the 20 asked for: 612 * 14.349 is about
  // 8782, the width in the table.
  EXPECT_NEAR(pdf_render_size(612, 792, 20).scale, 14.349f, 0.001f);
}

// As few bands of even height as the band ceiling allows: one for every
// page it holds, never more than the most bands a page is gone through for,
// and never over the ceiling.
TEST(PdfBandRows, OneBandForOrdinaryPagesAndFewForHugeOnes) {
  struct Case {
    uint32_t width, height, rows;
  };
  // The ceiling is 4096 * 4096 = 16,777,216 pixels a band. For 10000 x 10000 that means 5.96, so
  // six bands, and 10000 / 6 rounded up is 1667 rows.
  const Case cases[] = {
      {1275, 1650, 1650},   // a letter page at 150 dpi
      {2550, 3300, 3300},   // and at 300 dpi
      {200, 100, 100},
      {4096, 4096, 4096},   // exactly the ceiling
      {4096, 4097, 2049},   // a row past it: two bands
      {10000, 10000, 1667}, // the largest page: six bands
      {16384, 6103, 1018},
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    const uint32_t rows = pdf_band_rows(c.width, c.height);
    EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height;
    // Rounding up counts a shorter last band: five bands of 1667 rows leave 1665 for the sixth.
    EXPECT_LE((c.height + rows - 1) / rows, kPdfMaxBands);
    // A band has at least one row, so a row wider than the ceiling would be let through; hence the
    // larger of the two values.
    EXPECT_LE(uint64_t(rows) * c.width, std::max<uint64_t>(kPdfBandPixels, c.width));
  }
}

TEST_F(PdfWorkerTest, SearchAcrossPagesInPageOrderWithRectangles) {
  const auto file = dir / "search.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 100, 20, "needle one"}}, {}},
                                      {612, 792, {{72, 300, 20, "no match here"}}, {}},
                                      {400, 500, {{50, 50, 20, "Needle and needle"}}, {}}}));
  open(file, 5);
  engine->send(rq::Search{"needle", 5, 1});
  const rp::SearchResults s = pdftest::reply_as<rp::SearchResults>(*engine);
  EXPECT_EQ(s.serial, 1u);
  // One match on the first page and two on the third, where "Needle" counts as well: the search
  // ignores case.
  ASSERT_EQ(s.matches.size(), 3u);
  EXPECT_EQ(s.matches[0].page, 0u);
  EXPECT_EQ(s.matches[1].page, 2u);
  EXPECT_EQ(s.matches[2].page, 2u);
  const PdfMatchRect& r = s.matches[0].rects.at(0);
  EXPECT_NEAR(r.left, 72, 2);
  EXPECT_GT(r.top, r.bottom);
  // Rectangles use PDF coordinates, with y growing upwards from the bottom of the page, while the
  // text was placed 100 from the top. That puts its foot near 792 - 100 = 692.
  EXPECT_NEAR(r.bottom, 792 - 100, 6);
  // Matches of one page come in reading order: the first ends before the second begins.
  EXPECT_LT(s.matches[1].rects.at(0).right, s.matches[2].rects.at(0).left);

  // Empty queries and unopened documents answer at once with nothing.
  engine->send(rq::Search{"", 5, 2});
  EXPECT_TRUE(pdftest::reply_as<rp::SearchResults>(*engine).matches.empty());
  engine->send(rq::Search{"needle", 99, 3});
  const rp::SearchResults none = pdftest::reply_as<rp::SearchResults>(*engine);
  EXPECT_EQ(none.doc_id, 99u);
  EXPECT_TRUE(none.matches.empty());
}

TEST_F(PdfWorkerTest, SearchStopsAtTenThousandMatches) {
  const auto file = dir / "many.pdf";
  // 20 pages of 40 lines of 25 words: 20,000 occurrences.
  std::string line;
  // With 25 words a line and 40 lines, each page holds 1,000 matches.
  for (int i = 0; i < 25; ++i) line += "ab ";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(20, 40, line)));
  open(file, 1);
  engine->send(rq::Search{"ab", 1, 1});
  const rp::SearchResults s = pdftest::reply_as<rp::SearchResults>(*engine);
  EXPECT_EQ(s.matches.size(), 10000u);
  // Pages 0 to 9 hold exactly 10,000 matches, so the last one kept is on page 9.
  EXPECT_EQ(s.matches.back().page, 9u);
}

TEST_F(PdfWorkerTest, ANewerSearchReplacesTheRunningOne) {
  const auto file = dir / "long.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(30, 5, "word and more words")));
  // Hold the worker in the repaint after Opened while both searches queue up.
  gate.hold_on();
  engine->send(rq::Open{file, std::nullopt, 1});
  // The gate counts a call before it blocks, so a count of 1 shows that Opened has been answered
  // and the worker will take nothing more until the release.
  ASSERT_TRUE(gate.wait_calls(1));
  engine->send(rq::Search{"word", 1, 1});
  engine->send(rq::Search{"more", 1, 2});
  gate.release();
  ASSERT_TRUE(std::holds_alternative<rp::Opened>(pdftest::next_reply(*engine).value()));
  const rp::SearchResults s = pdftest::reply_as<rp::SearchResults>(*engine);
  EXPECT_EQ(s.serial, 2u);
  // 30 pages of 5 lines with "more" once in each line make 150.
  EXPECT_EQ(s.matches.size(), 150u);
  // Nothing more arrives for the first search.
  engine->send(rq::PageText{1, 0});
  // Replies come in order, so a late result of the first search would have arrived here ahead of
  // the page text.
  EXPECT_TRUE(std::holds_alternative<rp::PageText>(pdftest::next_reply(*engine).value()));
}

TEST_F(PdfWorkerTest, PageTextAndCloseAndRequestsForClosedDocuments) {
  const auto file = dir / "text.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 100, 14, "First line"}, {72, 130, 14, "second"}}, {}}}));
  open(file, 2);
  engine->send(rq::PageText{2, 0});
  const rp::PageText t = pdftest::reply_as<rp::PageText>(*engine);
  // Lines are joined by a line feed, with none after the last.
  EXPECT_EQ(t.text, "First line\nsecond");
  // The document has one page, so index 1 does not exist; page text has no failure reply and comes
  // back empty.
  engine->send(rq::PageText{2, 1});
  EXPECT_EQ(pdftest::reply_as<rp::PageText>(*engine).text, "");
  // Close gives no reply; what follows for that id fails.
  engine->send(rq::Close{2});
  // An id that was never opened is closed just as silently; any reply to it would be taken for the
  // page text below.
  engine->send(rq::Close{77});
  engine->send(rq::PageText{2, 0});
  const rp::PageText after = pdftest::reply_as<rp::PageText>(*engine);
  EXPECT_EQ(after.doc_id, 2u);
  EXPECT_EQ(after.text, "");
  engine->send(rq::Render{2, 0, 1, 1});
  EXPECT_EQ(pdftest::reply_as<rp::RenderFailed>(*engine).doc_id, 2u);
}

TEST_F(PdfWorkerTest, OpenFailuresAndPasswords) {
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, {{612, 792, {{72, 100, 20, "hidden"}}, {}}}));
  qmtest::write_file(dir / "empty.pdf", "");
  qmtest::write_file(dir / "junk.pdf", "%PDF-1.4 nothing else of a PDF here");
  EXPECT_EQ(open_fails(dir / "empty.pdf", 1).message, "Le fichier est vide.");
  const rp::OpenFailed junk = open_fails(dir / "junk.pdf", 2);
  EXPECT_EQ(junk.message, "Ce fichier n'est pas un PDF valide ou il est endommage.");
  EXPECT_FALSE(junk.needs_password);
  const rp::OpenFailed missing = open_fails(dir / "missing.pdf", 3);
  EXPECT_TRUE(missing.message.starts_with("Impossible de lire le fichier : ")) << missing.message;
  const rp::OpenFailed folder = open_fails(dir.path(), 4);
  EXPECT_TRUE(folder.message.starts_with("Impossible de lire le fichier : ")) << folder.message;
  // The explicit length keeps the zero byte in the string; built from the literal alone it would
  // end at "a". The password is refused even though this document needs none.
  const rp::OpenFailed nul = open_fails(plain, 5, std::string("a\0b", 3));
  EXPECT_EQ(nul.message, "Mot de passe invalide.");
  EXPECT_TRUE(nul.needs_password);

  const auto locked = dir / "locked.pdf";
  // Locking the document needs qpdf; the checks above have already run when it is absent.
  if (!qmtest::encrypt_pdf(plain, locked, "pa55")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  // No password and a wrong one both set needs_password, but with different messages, so the
  // caller can tell a first request from a failed try.
  const rp::OpenFailed none = open_fails(locked, 6);
  EXPECT_EQ(none.message, "Ce document est protege par un mot de passe.");
  EXPECT_TRUE(none.needs_password);
  const rp::OpenFailed wrong = open_fails(locked, 7, "nope");
  EXPECT_EQ(wrong.message, "Mot de passe incorrect.");
  EXPECT_TRUE(wrong.needs_password);
  EXPECT_EQ(open(locked, 8, "pa55").page_sizes.size(), 1u);
}

TEST_F(PdfWorkerTest, AFileOverTheCeilingIsRefusedUnread) {
  const auto huge = dir / "huge.pdf";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: no disk used, yet larger than the ceiling.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPdfMaxFileBytes + 1)), 0);
    ::close(fd);
  }
  // The file is one byte over the ceiling and holds only zeros. Getting the size message, not the
  // one for a damaged file, shows that the size is judged first.
  const rp::OpenFailed f = open_fails(huge, 1);
  EXPECT_EQ(f.message, "Le fichier est trop volumineux (plus de 512 Mo).");
  EXPECT_FALSE(f.needs_password);
}

TEST(PdfFileRead, CeilingAndNonRegularFiles) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "ten.bin", "0123456789");
  // The ceiling itself is still allowed: ten bytes pass with a limit of 10 and fail with 9.
  auto whole = read_pdf_file(dir / "ten.bin", 10);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), 10u);
  auto over = read_pdf_file(dir / "ten.bin", 9);
  ASSERT_FALSE(over) << "a file over the ceiling was read";
  // The message gives the limit in whole megabytes, so 9 bytes show as 0.
  EXPECT_EQ(over.error(), "Le fichier est trop volumineux (plus de 0 Mo).");
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Refused at once rather than waiting for a writer; should it wait, a
  // writer comes and goes so that the call returns and the test fails.
  std::expected<std::vector<uint8_t>, std::string> r;
  EXPECT_TRUE(qmtest::returns_within([&] { r = read_pdf_file(fifo); }, [&] { qmtest::open_fifo_writer(fifo); }))
      << "reading a FIFO waited for a writer";
  // A default std::expected holds a value, so an error here can only come from the read itself.
  ASSERT_FALSE(r) << "a FIFO was read as a document";
  EXPECT_TRUE(r.error().starts_with("Impossible de lire le fichier : ")) << r.error();
}

TEST(PdfCoalesce, NewestRenderPerPageAndCloseDropsOlderRequests) {
  std::deque<PdfRequest> q;
  for (uint64_t s = 1; s <= 5; ++s) q.push_back(rq::Render{1, 3, s, static_cast<float>(s)});
  q.push_back(rq::Render{1, 4, 6, 1});
  // The five renders of page 3 shrink to the newest, serial 5. Page 4 is another page, so its
  // render stays, and the order is kept.
  coalesce_pdf_requests(q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(std::get<rq::Render>(q[0]).serial, 5u);
  EXPECT_EQ(std::get<rq::Render>(q[1]).serial, 6u);

  std::deque<PdfRequest> c = {rq::Open{"a.pdf", std::nullopt, 2}, rq::Render{2, 0, 1, 1}, rq::Search{"x", 2, 1},
                              rq::PageText{2, 0}, rq::Render{3, 0, 2, 1}, rq::Close{2}, rq::Render{2, 0, 3, 1}};
  // The Close removes the render, search and page text queued before it for document 2, but not
  // the Open. Document 3 is untouched, so seven requests become four.
  coalesce_pdf_requests(c);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<rq::Open>(c[0]));
  EXPECT_EQ(std::get<rq::Render>(c[1]).doc_id, 3u);
  EXPECT_TRUE(std::holds_alternative<rq::Close>(c[2]));
  EXPECT_EQ(std::get<rq::Render>(c[3]).serial, 3u);  // newer than the Close: kept
}

TEST_F(PdfWorkerTest, ABurstOfRendersOfOnePageGivesOneRender) {
  const auto file = dir / "burst.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(4, 2, "burst")));
  gate.hold_on();
  engine->send(rq::Open{file, std::nullopt, 1});
  ASSERT_TRUE(gate.wait_calls(1));
  // All five wait in the queue while the worker is held, so they can be merged before any is
  // drawn.
  for (uint64_t s = 1; s <= 5; ++s) engine->send(rq::Render{1, 3, s, 0.1f * static_cast<float>(s)});
  engine->send(rq::PageText{1, 0});  // holds the worker again after its reply
  gate.release();
  ASSERT_TRUE(std::holds_alternative<rp::Opened>(pdftest::next_reply(*engine).value()));
  const rp::Rendered one = pdftest::reply_as<rp::Rendered>(*engine);
  EXPECT_EQ(one.serial, 5u);
  // The last of the five has the scale 0.1 * 5, so the newest request was drawn and not an older
  // one under a new serial.
  EXPECT_FLOAT_EQ(one.scale, 0.5f);
  EXPECT_TRUE(std::holds_alternative<rp::PageText>(pdftest::next_reply(*engine).value()));

  ASSERT_TRUE(gate.wait_calls(3));  // the worker is past its last repaint
  // Holding before the third repaint had passed could have stopped the worker there, and the
  // fourth call awaited below would never come.
  gate.hold_on();
  engine->send(rq::PageText{1, 1});
  // The fourth call belongs to this page text; the worker is now blocked, and the next seven
  // requests are queued together.
  ASSERT_TRUE(gate.wait_calls(4));
  for (uint64_t s = 1; s <= 5; ++s) engine->send(rq::Render{1, 3, s, 0.5f});
  engine->send(rq::Close{1});
  engine->send(rq::Render{1, 2, 6, 0.5f});
  gate.release();
  ASSERT_TRUE(std::holds_alternative<rp::PageText>(pdftest::next_reply(*engine).value()));
  // The Close drops the five older renders; the newer one then fails.
  const rp::RenderFailed f = pdftest::reply_as<rp::RenderFailed>(*engine);
  EXPECT_EQ(f.serial, 6u);
  // An empty search is answered even for a closed document. Its reply coming next shows that the
  // dropped renders sent nothing.
  engine->send(rq::Search{"", 1, 9});
  EXPECT_EQ(pdftest::reply_as<rp::SearchResults>(*engine).serial, 9u);
}

}  // namespace
