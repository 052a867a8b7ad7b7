// The viewer's state driven by the real worker: fitting, the render pass and
// its 8 % rule, trimming, stale images, search, passwords, documents of the
// folder, keys and the page field.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include "diagnostics/log.h"
#include "global_state.h"
#include "languages.h"
#include "pdf_viewer/pdf_viewer.h"
#include "pdf_viewer/pdf_viewer_keys.h"
#include "pdf_fixtures.h"
#include "pdf_viewer_support.h"
#include "peer_skip.h"
#include "scoped_log.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace {

using namespace quillmoor;

// Drives whole PdfViewer objects with real engines but counted textures, and checks the public
// state they leave behind. A test opens a file through the fixture, waits for the load, sets the
// view area with refit, then asks for renders, searches or moves. Answers come from a worker and
// take effect only when drain_replies runs, so what depends on them is checked after a drain,
// while what a call changes itself is checked straight after it. The last two tests need no
// viewer: they run tables through the page number parser and the key mapping.
class PdfViewerState : public ::testing::Test {
 protected:
  std::unique_ptr<PdfViewer> open(const std::filesystem::path& p, bool siblings = false) {
    return PdfViewer::open(p, siblings, pdfwin::services(textures));
  }
  // Drains until `done` holds (the wait limit fails the test).
  static bool drain_until(PdfViewer& v, const std::function<bool()>& done) {
    // The condition is tested after each drain, since draining is what applies the worker's
    // replies to the viewer. 16384 is the texture size limit handed to the drain.
    return qmtest::eventually([&] {
      v.drain_replies(16384);
      return done();
    });
  }
  // Waits only for the Opening state to end, so a document that fails or wants a password gives
  // false at once instead of using up the wait limit.
  static bool ready(PdfViewer& v) {
    return drain_until(v, [&] { return !std::holds_alternative<pdf_state::Opening>(v.state); }) && v.ready();
  }
  // Pins the interface to English, because several tests compare status texts word for word.
  qmtest::ScopedLanguages languages{Lang::En};
  qmtest::TempDir dir;
  std::shared_ptr<pdfwin::CountingTextures> textures = std::make_shared<pdfwin::CountingTextures>();
};

TEST_F(PdfViewerState, FitsWidthRendersVisiblePagesAndANeighbourOnce) {
  const auto file = dir / "five.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(5, 3, "some text")));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  ASSERT_EQ(v->page_count(), 5u);
  v->refit(800, 600);
  // 46 of the 800 pixels are kept free beside the page, so the zoom is 754 / 612, about 1.232. The
  // same figures give the texture name checked below: 754 wide and 792 * 1.232, rounded to 976,
  // high.
  const float z = (800.0f - 46) / 612;
  EXPECT_FLOAT_EQ(v->zoom, z);
  // The column has a margin of 16 above the first page and below the last, and a gap of 12 between
  // pages; only the page heights scale with the zoom.
  const PdfPageTops tops = v->page_tops();
  ASSERT_EQ(tops.tops.size(), 5u);
  EXPECT_FLOAT_EQ(tops.tops[0], 16);
  EXPECT_FLOAT_EQ(tops.tops[1], 16 + 792 * z + 12);
  EXPECT_FLOAT_EQ(tops.total, tops.tops[4] + 792 * z + 16);

  v->render_pass({0}, 1.0f, 16384);
  // Two requests for one visible page: page 0 itself and its neighbour, page 1. The serial counts
  // requests, so it shows below whether a pass asked for anything.
  EXPECT_EQ(v->render_serial, 2u);
  EXPECT_EQ(v->pending_renders.size(), 2u);
  ASSERT_TRUE(drain_until(*v, [&] { return v->textures.size() == 2; }));
  const std::string name = textures->live.at(v->textures.at(0).texture);
  EXPECT_EQ(name, "pdf-" + std::to_string(v->doc_id) + "-0 754x976");
  EXPECT_FALSE(textures->mipmapped.at(v->textures.at(0).texture));  // a page texture has no smaller levels

  // Within 8 %: nothing new; a step of 20 %: the visible page and its neighbour again.
  v->render_pass({0}, 1.0f, 16384);
  v->set_zoom(v->zoom * 1.05f, ZoomMode::Custom);
  v->render_pass({0}, 1.0f, 16384);
  EXPECT_EQ(v->render_serial, 2u);
  // The zoom is now 1.05 * 1.2 = 1.26 times the scale of the images held, well past the 8 %
  // tolerance, so both pages are requested again as serials 3 and 4.
  v->set_zoom(v->zoom * 1.2f, ZoomMode::Custom);
  v->render_pass({0}, 1.0f, 16384);
  EXPECT_EQ(v->render_serial, 4u);
  // A change of pixels per point counts the same way.
  v->render_pass({0}, 1.05f, 16384);
  EXPECT_EQ(v->render_serial, 4u);

  // Far away: page 0 leaves the kept range (1..7) and its texture goes.
  ASSERT_TRUE(drain_until(*v, [&] { return v->textures.at(1).serial == 4; }));
  // Read once the newer images are in, so that the difference of one further down is the release
  // of page 0's texture alone.
  const int released_before = textures->released;
  v->render_pass({4}, 1.0f, 16384);
  EXPECT_FALSE(v->textures.contains(0));
  EXPECT_FALSE(v->pending_renders.contains(0));
  // Page 1 is the near edge of the kept range, three pages before the visible page 4, and must
  // survive the pass that drops page 0.
  EXPECT_TRUE(v->textures.contains(1));
  EXPECT_EQ(textures->released, released_before + 1);
  // Coming back asks for it again.
  const uint64_t serial = v->render_serial;
  v->render_pass({0}, 1.0f, 16384);
  EXPECT_EQ(v->pending_renders.count(0), 1u);
  EXPECT_GT(v->render_serial, serial);
}

TEST_F(PdfViewerState, ACappedScaleAndRefusedImages) {
  const auto file = dir / "big.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{2000, 3000, {}, {}}}));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  v->refit(800, 600);
  // At zoom 8 the 3000 point side would need 24000 pixels. With a limit of 4096 the scale drops to
  // 4096 / 3000, about 1.365, for both sides, so the page keeps its shape.
  v->set_zoom(8, ZoomMode::Custom);
  v->render_pass({0}, 1.0f, 4096);
  // The longest side is held at the texture limit.
  EXPECT_FLOAT_EQ(v->pending_renders.at(0), 4096.0f / 3000);

  // A reply built by hand and passed in directly, so worker timing plays no part. The values after
  // the pixels are the document id, page, serial, width and height; 2 x 3 pixels at four bytes
  // each need 24 bytes. Serial 50 is above anything requested so far.
  pdf_reply::Rendered newer{std::vector<uint8_t>(2 * 3 * 4, 255), v->doc_id, 0, 50, 2, 3, 1};
  v->accept_rendered(newer, 4096);
  ASSERT_EQ(v->textures.at(0).serial, 50u);
  struct Case {
    const char* why;
    pdf_reply::Rendered r;
  };
  // Each entry breaks one rule. Apart from the first, they carry serials above 50, so the serial
  // check alone could not turn them away. The oversized image has a buffer of the right length for
  // 4097 x 1, which leaves the texture limit as the only reason to refuse it.
  std::vector<Case> refused = {
      {"older serial", {std::vector<uint8_t>(2 * 3 * 4), v->doc_id, 0, 49, 2, 3, 1}},
      {"other document", {std::vector<uint8_t>(2 * 3 * 4), v->doc_id + 1, 0, 60, 2, 3, 1}},
      {"short buffer", {std::vector<uint8_t>(2 * 3 * 4 - 1), v->doc_id, 0, 61, 2, 3, 1}},
      {"over the texture limit", {std::vector<uint8_t>(4097 * 4), v->doc_id, 0, 62, 4097, 1, 1}},
      {"empty", {{}, v->doc_id, 0, 63, 0, 0, 1}},
  };
  for (Case& c : refused) {
    v->accept_rendered(c.r, 4096);
    EXPECT_EQ(v->textures.at(0).serial, 50u) << c.why;
  }
}

TEST_F(PdfViewerState, ZoomLimitsAndASingleMatch) {
  const auto file = dir / "z.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {{72, 400, 12, "lonely"}}, {}}}));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  v->refit(100, 100);
  EXPECT_FLOAT_EQ(v->zoom, 54.0f / 612);  // the fit width 100 - 46
  // 60 - 46 would leave only 14 pixels, so the minimum width of 50 takes over.
  v->refit(60, 60);
  EXPECT_FLOAT_EQ(v->zoom, 50.0f / 612);  // never below 50
  // Zoom stays between 0.05 and 16: a step outwards from either end leaves the value where it is.
  v->set_zoom(16, ZoomMode::Custom);
  v->apply_keys({.zoom_in = true});
  EXPECT_FLOAT_EQ(v->zoom, 16);
  v->set_zoom(0.05f, ZoomMode::Custom);
  v->apply_keys({.zoom_out = true});
  EXPECT_FLOAT_EQ(v->zoom, 0.05f);
  // The area is still 60 x 60, so both usable sides are held at 50. The smaller ratio wins, here
  // the height: 50 / 792 is about 0.063 against 0.082 for the width.
  v->apply_keys({.fit_page = true});
  EXPECT_EQ(v->zoom_mode, ZoomMode::FitPage);
  EXPECT_FLOAT_EQ(v->zoom, std::min(50.0f / 612, 50.0f / 792));

  // Custom mode is set before the new area arrives, so the refit leaves the zoom at 1 and page
  // points equal pixels in the scroll arithmetic below.
  v->set_zoom(1, ZoomMode::Custom);
  v->refit(800, 600);
  v->search_text = "lonely";
  v->submit_search(false);
  ASSERT_TRUE(drain_until(*v, [&] { return !v->search_pending; }));
  ASSERT_EQ(v->matches.size(), 1u);
  // With a single match both directions wrap round to index 0, yet each must still ask for a
  // scroll. Clearing the request first keeps the second turn from passing on the first one's
  // value.
  for (bool forward : {true, false}) {
    v->scroll_request.reset();
    v->apply_keys({.next_match = forward, .previous_match = !forward});
    EXPECT_EQ(v->current_match, 0u);
    ASSERT_TRUE(v->scroll_request);
    // The match's top edge 30 % down the view.
    const float top = 792 - v->matches[0].rects[0].top;
    EXPECT_NEAR(*v->scroll_request, 16 + top - 0.3f * 600, 0.5f);
  }
}

TEST_F(PdfViewerState, EnterTwiceMovesOnAndAnEditedQuerySearchesAgain) {
  const auto file = dir / "fox.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(3, 1, "fox and dog")));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  v->refit(800, 600);
  // The query is trimmed before it is sent and remembered, so last_query holds plain "fox".
  v->search_text = "  fox ";
  v->submit_search(false);
  EXPECT_TRUE(v->search_pending);
  EXPECT_EQ(pdf_search_status(*v), "searching...");
  ASSERT_TRUE(drain_until(*v, [&] { return !v->search_pending; }));
  EXPECT_EQ(v->last_query, std::optional<std::string>("fox"));
  ASSERT_EQ(v->matches.size(), 3u);
  // Kept to tell a later result apart by its place on the line.
  const float fox_left = v->matches[0].rects.at(0).left;
  EXPECT_EQ(pdf_search_status(*v), "1 / 3");
  v->search_text = "fox   ";  // spaces at the ends do not count as an edit
  v->submit_search(false);
  // An unchanged query sends no new search: the serial stays at 1 and the call steps to the next
  // match instead.
  EXPECT_EQ(v->search_serial, 1u);
  EXPECT_EQ(v->current_match, 1u);
  v->submit_search(true);  // Shift+Enter
  EXPECT_EQ(v->current_match, 0u);
  v->submit_search(true);
  EXPECT_EQ(v->current_match, 2u);  // wraps

  // A newer search wins even when the older one was still running.
  v->search_text = "and";
  // Nothing is drained between the two submits, so the answer for "and" may still arrive after
  // "dog" was asked for. Only the answer with the latest serial may end the pending state and fill
  // the matches.
  v->submit_search(false);
  v->search_text = "dog";
  v->submit_search(false);
  EXPECT_EQ(v->search_serial, 3u);
  ASSERT_TRUE(drain_until(*v, [&] { return !v->search_pending; }));
  ASSERT_EQ(v->matches.size(), 3u);
  // Both words occur three times, so the count could not show whose results these are; the
  // horizontal position does.
  EXPECT_GT(v->matches[0].rects.at(0).left, fox_left + 20);  // "dog" is the third word
  EXPECT_EQ(v->current_match, 0u);

  // A blank query clears the matches at once, with no reply to wait for, and shows an empty status
  // rather than "no match".
  v->search_text = "   ";
  v->submit_search(false);
  EXPECT_TRUE(v->matches.empty());
  EXPECT_EQ(pdf_search_status(*v), "");
  v->search_text = "zebra";
  v->submit_search(false);
  ASSERT_TRUE(drain_until(*v, [&] { return !v->search_pending; }));
  EXPECT_EQ(pdf_search_status(*v), "no match");
}

TEST_F(PdfViewerState, PasswordPromptFlowAndThePasswordNeverLogged) {
  // Declared before the log scope, so it is destroyed after it and the folder holding the log
  // outlasts the logging.
  qmtest::IsolatedHome home;
  qmtest::ScopedLog log;
  const auto logs = home.root() / "logs";
  std::filesystem::create_directories(logs);
  log_init_sink(logs);
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, {{612, 792, {{72, 100, 20, "classified"}}, {}}}));
  const auto locked = dir / "locked.pdf";
  if (!qmtest::encrypt_pdf(plain, locked, "Tr0ub4dor")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  auto v = open(locked);
  // ready() does not fit here: a document waiting for its password has left Opening but is not
  // ready.
  ASSERT_TRUE(drain_until(*v, [&] { return !std::holds_alternative<pdf_state::Opening>(v->state); }));
  ASSERT_TRUE(std::holds_alternative<pdf_state::NeedsPassword>(v->state));
  EXPECT_FALSE(std::get<pdf_state::NeedsPassword>(v->state).wrong_password);
  // The wait below relies on start_engine putting the state back to Opening before it returns.
  // Otherwise it would end at once on the earlier prompt, whose wrong_password is still false.
  v->start_engine("wrong-guess");
  ASSERT_TRUE(drain_until(*v, [&] { return !std::holds_alternative<pdf_state::Opening>(v->state); }));
  ASSERT_TRUE(std::holds_alternative<pdf_state::NeedsPassword>(v->state));
  EXPECT_TRUE(std::get<pdf_state::NeedsPassword>(v->state).wrong_password);
  v->start_engine("Tr0ub4dor");
  ASSERT_TRUE(ready(*v));
  // Closes the viewer before the log is read, so that whatever it writes while closing is searched
  // too.
  v.reset();
  const std::string text = qmtest::read_file(logs / kLogFileName);
  // Finding the line for the successful opening proves that the viewer's messages reached this
  // file. Without it the two searches for passwords would also pass on an empty log.
  EXPECT_NE(text.find("Lecteur PDF : " + locked.string() + " ouvert (1 pages)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << text;
  EXPECT_EQ(text.find("wrong-guess"), std::string::npos) << text;
}

// Comic archives are documents of this viewer too: stepping onto one
// swaps the PDF worker for the comic loader (freeing the worker's flag),
// fits the whole page, and has no search.
TEST_F(PdfViewerState, AComicArchiveInTheFolderOpensWithTheComicLoader) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  ASSERT_TRUE(qmtest::make_pdf(dir / "a.pdf", qmtest::text_pages(1, 1, "a")));
  ASSERT_TRUE(qmtest::make_comic(dir / "book.cbz", 2));
  // With siblings on, the list holds the folder's PDFs and comics together, so one step leads from
  // a.pdf to book.cbz.
  auto v = open(dir / "a.pdf", true);
  ASSERT_EQ(v->documents.size(), 2u);  // a.pdf, book.cbz
  ASSERT_TRUE(ready(*v));
  EXPECT_FALSE(v->comic());
  EXPECT_EQ(v->zoom_mode, ZoomMode::FitWidth);
  v->next_document();
  EXPECT_EQ(v->current_file().filename(), "book.cbz");
  ASSERT_TRUE(v->comic());
  // Checked before the comic has loaded: next_document itself must give up the PDF engine, not the
  // arrival of the first comic reply.
  EXPECT_FALSE(pdfium_busy());
  EXPECT_EQ(v->zoom_mode, ZoomMode::FitPage);
  ASSERT_TRUE(ready(*v)) << (std::holds_alternative<pdf_state::Failed>(v->state)
                                 ? std::get<pdf_state::Failed>(v->state).message
                                 : std::string());
  EXPECT_EQ(v->page_count(), 2u);
  PdfViewerKeys find;
  find.find = true;
  v->apply_keys(find);
  // The find key has nothing to act on in a comic, so it must not move the focus to a search
  // field.
  EXPECT_FALSE(v->focus_search);
  // book.cbz is the last of two, so this wraps to a.pdf, and a PDF worker has to claim the engine
  // again.
  v->next_document();
  ASSERT_TRUE(ready(*v));
  EXPECT_FALSE(v->comic());
  EXPECT_TRUE(pdfium_busy());
}

// Two comics of a folder: pages come in natural order of their names, not
// the archive's; they render through the page pass at their own size at most;
// the page keys move over them; the next book wraps round and the one loader
// serves it (no new engine: the document id moves by one).
TEST_F(PdfViewerState, ComicBooksShareOneLoaderAndShowPagesInNaturalOrder) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  ASSERT_TRUE(qmtest::make_comic_of(dir / "a.cbz", {{"only.png", 30, 40, ""}}));
  // p10.png is put into the archive first and would also come first in plain text order. The
  // widths 11 and 12 identify the pages, so the sizes checked below show that 2 is sorted before
  // 10.
  ASSERT_TRUE(qmtest::make_comic_of(dir / "b.cbz", {{"p10.png", 12, 20, ""}, {"p2.png", 11, 20, ""}}));
  auto v = open(dir / "b.cbz", true);
  ASSERT_EQ(v->documents, (std::vector<std::filesystem::path>{dir / "a.cbz", dir / "b.cbz"}));
  EXPECT_EQ(v->document_index, 1u);
  ASSERT_TRUE(ready(*v));
  ASSERT_TRUE(v->comic());
  EXPECT_EQ(v->page_sizes, (std::vector<std::array<float, 2>>{{11, 20}, {12, 20}}));

  v->refit(800, 600);
  v->render_pass({0}, 1.0f, 16384);
  ASSERT_TRUE(drain_until(*v, [&] { return v->textures.size() == 2; }));
  // FitPage asks for far more than the page has: never enlarged.
  EXPECT_EQ(textures->live.at(v->textures.at(1).texture), "pdf-" + std::to_string(v->doc_id) + "-1 12x20");
  const PdfPageTops tops = v->page_tops();
  v->apply_keys({.next_page = true});
  EXPECT_EQ(v->scroll_request, std::optional<float>(tops.tops[1] - 16));

  // The list wraps from index 1 to 0. The id must change even though the loader is kept, since it
  // is what tells late images of the old book from those of the new one; the old textures go at
  // once, before the new book is ready.
  const uint64_t before = v->doc_id;
  v->next_document();
  EXPECT_EQ(v->current_file(), dir / "a.cbz");
  EXPECT_EQ(v->doc_id, before + 1);
  EXPECT_TRUE(v->textures.empty());
  ASSERT_TRUE(ready(*v));
  EXPECT_EQ(v->page_sizes, (std::vector<std::array<float, 2>>{{30, 40}}));
}

// A comic page that cannot be decoded stays a white sheet: the log names
// the page, the others render, and the page is not asked for again.
TEST_F(PdfViewerState, AComicPageThatCannotBeDecodedIsLoggedAndStaysWhite) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  qmtest::IsolatedHome home;
  qmtest::ScopedLog log;
  const auto logs = home.root() / "logs";
  std::filesystem::create_directories(logs);
  log_init_sink(logs);
  // The second entry begins with a PNG signature followed by plain text, so it looks like an image
  // but has nothing that can be decoded.
  ASSERT_TRUE(qmtest::make_comic_of(
      dir / "book.cbz", {{"p1.png", 16, 16, ""}, {"p2.png", 1, 1, "\x89PNG\r\n\x1a\n broken beyond repair"}}));
  auto v = open(dir / "book.cbz");
  ASSERT_TRUE(ready(*v));
  v->refit(800, 600);
  v->render_pass({0}, 1.0f, 16384);
  ASSERT_EQ(v->render_serial, 2u);
  // The log counts pages from 1, so index 1 appears as page 2; the request number is the render
  // serial, also 2.
  const std::string failed = "Lecteur PDF : rendu de la page 2 impossible (demande 2)";
  // A failed page never gets a texture, so the log line is the only sign that its answer has
  // arrived. Waiting for page 0's texture as well shows that one failure does not hold up the
  // other page.
  ASSERT_TRUE(drain_until(*v, [&] {
    return v->textures.count(0) && qmtest::read_file(logs / kLogFileName).find(failed) != std::string::npos;
  })) << qmtest::read_file(logs / kLogFileName);
  EXPECT_FALSE(v->textures.count(1));
  // The pending entry is left in place on purpose: it is what makes the next pass at the same
  // scale treat the page as already asked for, instead of requesting it again on each frame.
  EXPECT_TRUE(v->pending_renders.count(1));
  v->render_pass({1}, 1.0f, 16384);
  EXPECT_EQ(v->render_serial, 2u);
}

// A tar comic is unpacked into a private folder that lives as long as the
// viewer: closing the viewer takes it away.
TEST_F(PdfViewerState, AnUnpackedComicsFolderGoesWithTheViewer) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  qmtest::IsolatedHome home;
  // The entries are stored with p2 first, so the sizes below also show that unpacked pages are
  // sorted by name.
  ASSERT_TRUE(qmtest::make_comic_of(dir / "book.cbt", {{"p2.png", 11, 20, ""}, {"p1.png", 12, 20, ""}}, true));
  auto v = open(dir / "book.cbt");
  ASSERT_TRUE(ready(*v)) << (std::holds_alternative<pdf_state::Failed>(v->state)
                                 ? std::get<pdf_state::Failed>(v->state).message
                                 : std::string());
  EXPECT_EQ(v->page_sizes, (std::vector<std::array<float, 2>>{{12, 20}, {11, 20}}));
  // The folder name joins the process id and the document id, below a directory named after the
  // user id, so two viewers or two users do not share one.
  const auto folder = home.root() / "tmp" / ("quillmoor-" + std::to_string(::geteuid())) / "quillmoor_comic" /
                      (std::to_string(::getpid()) + "_" + std::to_string(v->doc_id));
  struct stat st {};
  // lstat does not follow a link, so a symbolic link at this path would be measured itself and not
  // pass for the folder. Mode 0700 leaves access to the owner alone.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  v.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(PdfViewerState, DocumentsOfTheFolderWrapAndKeepTheZoom) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) ASSERT_TRUE(qmtest::make_pdf(dir / name, qmtest::text_pages(2, 1, name)));
  // Lies in the same folder but must not be listed, so the count stays at three.
  qmtest::write_file(dir / "notes.txt", "not a document");
  auto v = open(dir / "b.pdf", true);
  ASSERT_EQ(v->documents.size(), 3u);
  EXPECT_EQ(v->document_index, 1u);
  ASSERT_TRUE(ready(*v));
  v->refit(800, 600);
  // A custom zoom, a finished search and an edited page field give the change of document
  // something to keep and something to clear.
  v->set_zoom(2, ZoomMode::Custom);
  v->search_text = "pdf";
  v->submit_search(false);
  ASSERT_TRUE(drain_until(*v, [&] { return !v->search_pending; }));
  ASSERT_FALSE(v->matches.empty());
  v->page_input = "2";
  const uint64_t old_id = v->doc_id;
  // The checks up to the next wait run before c.pdf has loaded: the page field, matches and scroll
  // position are reset by the step itself, not by the load.
  v->next_document();
  EXPECT_EQ(v->document_index, 2u);
  EXPECT_GT(v->doc_id, old_id);
  EXPECT_EQ(v->page_input, "1");
  EXPECT_TRUE(v->matches.empty());
  EXPECT_EQ(v->scroll_request, std::optional<float>(0));
  ASSERT_TRUE(ready(*v));
  v->refit(800, 600);  // same area: no re-fit
  EXPECT_FLOAT_EQ(v->zoom, 2);
  EXPECT_EQ(v->current_file().filename(), "c.pdf");
  // Steps past the end to a.pdf and then back past the start to c.pdf, without waiting for a.pdf
  // to load, so a document can be left while it is still opening.
  v->next_document();
  EXPECT_EQ(v->current_file().filename(), "a.pdf");
  v->previous_document();
  EXPECT_EQ(v->current_file().filename(), "c.pdf");
  ASSERT_TRUE(ready(*v));
}

TEST_F(PdfViewerState, FailuresShowTheirText) {
  const auto file = dir / "ok.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(1, 1, "x")));
  PdfViewerServices none = pdfwin::services(textures);
  // With no library found, open returns a viewer that has already failed, so the state is checked
  // without draining.
  none.locate_library = [] { return std::optional<std::filesystem::path>(); };
  auto v = PdfViewer::open(file, false, none);
  ASSERT_TRUE(std::holds_alternative<pdf_state::Failed>(v->state));
  EXPECT_EQ(std::get<pdf_state::Failed>(v->state).message,
            "libpdfium.so was not found next to Quillmoor (reinstall the Full edition).");
  EXPECT_FALSE(v->engine);
  // With no engine nothing is sent and nothing is counted.
  v->search_text = "x";
  v->submit_search(false);
  EXPECT_EQ(v->search_serial, 0u);
  EXPECT_FALSE(v->search_pending);
  // The query is remembered even though no search was sent.
  EXPECT_EQ(v->last_query, std::optional<std::string>("x"));

  // The worker's own texts are French only, whatever the interface
  // language: shown after the viewer's bilingual prefix, as written.
  qmtest::write_file(dir / "broken.pdf", "%PDF-1.7\nbroken");
  for (Lang lang : {Lang::En, Lang::Fr}) {
    qmtest::ScopedLanguages in{lang};
    // Lives only for one turn of the loop, which frees the engine for the next language and for
    // the viewers opened further down.
    auto b = open(dir / "broken.pdf");
    ASSERT_TRUE(drain_until(*b, [&] { return !std::holds_alternative<pdf_state::Opening>(b->state); }));
    ASSERT_TRUE(std::holds_alternative<pdf_state::Failed>(b->state));
    EXPECT_EQ(std::get<pdf_state::Failed>(b->state).message, "Ce fichier n'est pas un PDF valide ou il est endommage.");
  }

  // A second viewer while one runs: the engine is busy.
  auto first = open(file);
  // The first viewer has not been drained, so the engine counts as taken from open onwards, not
  // from the end of loading. The viewer without a library holds no engine and does not get in the
  // way.
  auto second = open(file);
  ASSERT_TRUE(std::holds_alternative<pdf_state::Failed>(second->state));
  EXPECT_EQ(std::get<pdf_state::Failed>(second->state).message, "PDFium est deja utilise par une autre instance.");
}

TEST_F(PdfViewerState, PageTextGoesToTheClipboardWithAStatus) {
  const auto file = dir / "copy.pdf";
  // Page 0 is left empty, so only the text of the chosen page can produce "copy me".
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {}, {}}, {612, 792, {{72, 100, 14, "copy me"}}, {}}}));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  // The field counts from 0 while the status text counts from 1, hence "Page 2" below.
  v->current_page = 1;
  v->send_page_text();
  PdfDrainResult got;
  ASSERT_TRUE(qmtest::eventually([&] {
    // Each drain replaces the previous result. The wait stops at the first one with clipboard
    // text, so the status read afterwards comes from that same drain.
    got = v->drain_replies(16384);
    return got.clipboard.has_value();
  }));
  EXPECT_EQ(*got.clipboard, "copy me");
  ASSERT_TRUE(got.action);
  EXPECT_EQ(std::get<viewer_action::Status>(*got.action).text, "Page 2 text copied.");
}

// Print stays a button that works while an earlier print is still on its
// way: each click prints, and each run gives back its own status.
TEST_F(PdfViewerState, PrintWhileAPrintRunsPrintsAgain) {
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  qmtest::write_file(bin / "lp", "#!/bin/sh\necho x >> \"$(dirname \"$0\")/runs\"\nsleep 0.5\nexit 0\n");
  ::chmod((bin / "lp").c_str(), 0755);
  // The script's folder comes first, so its lp is found before an installed one. The system
  // folders stay in the path because the script needs dirname and sleep.
  qmtest::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const auto file = dir / "print.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(1, 1, "print me")));
  auto v = open(file);
  v->start_print();
  v->start_print();
  std::vector<std::string> statuses;
  ASSERT_TRUE(qmtest::eventually([&] {
    while (auto status = v->take_print_status()) statuses.push_back(*status);
    // The inner loop takes out what is there on each try, so the two statuses may arrive together
    // or apart.
    return statuses.size() == 2;
  }));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Printing started.", "Printing started."}));
  EXPECT_EQ(qmtest::read_file(bin / "runs"), "x\nx\n");
  EXPECT_FALSE(v->take_print_status());
}

TEST_F(PdfViewerState, PageMovesAndTheCurrentPageProbe) {
  const auto file = dir / "pages.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(4, 1, "p")));
  auto v = open(file);
  ASSERT_TRUE(ready(*v));
  // 658 - 46 = 612, exactly the page width. The pages then start at 16, 820, 1624 and 2428, and
  // the column is 3236 high.
  v->refit(658, 500);  // zoom 1
  ASSERT_FLOAT_EQ(v->zoom, 1);
  const PdfPageTops t = v->page_tops();
  v->apply_keys({.next_page = true});
  EXPECT_EQ(v->scroll_request, std::optional<float>(t.tops[1] - 16));
  v->apply_keys({.next_page = true, .previous_page = true});  // the previous page, applied last, decides
  EXPECT_EQ(v->scroll_request, std::optional<float>(0));
  v->apply_keys({.last_page = true});
  EXPECT_EQ(v->scroll_request, std::optional<float>(t.tops[3] - 16));
  // Taking a request limits it to the scrollable range, from 0 to the column height less the view
  // height, and clears it, so a second take gives nothing.
  EXPECT_EQ(v->take_scroll_request(500), std::optional<float>(t.tops[3] - 16));
  v->scroll_request = 1e9f;
  EXPECT_EQ(v->take_scroll_request(500), std::optional<float>(t.total - 500));
  v->scroll_request = -5;
  EXPECT_EQ(v->take_scroll_request(500), std::optional<float>(0));
  EXPECT_FALSE(v->take_scroll_request(500));

  // The page whose top has passed 30 % of the area's height.
  v->update_current_page(t.tops[1] - 0.3f * 500, 500);
  EXPECT_EQ(v->current_page, 1u);
  v->update_current_page(t.tops[1] - 0.3f * 500 - 1, 500);
  EXPECT_EQ(v->current_page, 0u);
  // Scrolled to its end in a view taller than the last page's probe reach:
  // the last page is current; a point above the end keeps the probe's rule.
  v->update_current_page(t.total - 1500, 1500);
  EXPECT_EQ(v->current_page, 3u);
  v->update_current_page(t.total - 1500 - 2, 1500);
  EXPECT_EQ(v->current_page, 2u);
  v->apply_scroll_keys(true, false, 500);
  // A screen step is 90 % of the view height, 450 of 500, which leaves a strip of the old screen
  // in sight.
  EXPECT_NEAR(*v->scroll_request, v->scroll_y + 450, 0.01);
  v->scroll_y = 100;
  // 100 - 450 would be negative, so the request is held at 0.
  v->apply_scroll_keys(true, true, 500);  // screen up wins
  EXPECT_EQ(v->scroll_request, std::optional<float>(0));

  v->page_input = " +3 ";
  v->submit_page_input();
  EXPECT_EQ(v->scroll_request, std::optional<float>(t.tops[2] - 16));
  // "0" and "5" are well-formed numbers but name no page of a four page document; the others do
  // not parse at all. In both cases no scroll is requested.
  for (const char* bad : {"0", "-1", "3a", "5", "", "+"}) {
    v->scroll_request.reset();
    v->page_input = bad;
    v->submit_page_input();
    EXPECT_FALSE(v->scroll_request) << bad;
  }
}

TEST(PdfPageNumber, Parsing) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  // Zero parses as a number, so checking it against the page count is left to the caller. The
  // largest 64 bit value is accepted, and one more gives no value rather than wrapping to 0.
  const Case cases[] = {{"3", 3},  {"+3", 3}, {" 3 ", 3}, {"0", 0}, {"-1", {}}, {"3a", {}}, {"", {}}, {"+", {}},
                        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", {}}, {"++3", {}}};
  for (const Case& c : cases) EXPECT_EQ(parse_page_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(PdfViewerKeyTable, ModifiersDecide) {
  struct Case {
    const char* name;
    ViewerKeyPress press;
    PdfViewerKeys want;
  };
  // After the key, the three flags are ctrl, alt and shift. The modifiers are not handled alike:
  // ctrl blocks the arrow and zoom keys but not Home, alt blocks Home and End, and F does nothing
  // unless ctrl is held.
  const Case cases[] = {
      {"escape with ctrl", {ViewerKey::Escape, true, false, false}, {.close = true}},
      {"right", {ViewerKey::Right}, {.next_page = true}},
      {"shift right", {ViewerKey::Right, false, false, true}, {.next_page = true}},
      {"alt right", {ViewerKey::Right, false, true, false}, {}},
      {"ctrl right", {ViewerKey::Right, true, false, false}, {}},
      {"ctrl home", {ViewerKey::Home, true, false, false}, {.first_page = true}},
      {"alt home", {ViewerKey::Home, false, true, false}, {}},
      {"shift end", {ViewerKey::End, false, false, true}, {.last_page = true}},
      {"alt end", {ViewerKey::End, false, true, false}, {}},
      {"equals", {ViewerKey::Equals}, {.zoom_in = true}},
      {"ctrl plus", {ViewerKey::Plus, true, false, false}, {}},
      {"minus", {ViewerKey::Minus}, {.zoom_out = true}},
      {"w", {ViewerKey::W}, {.fit_width = true}},
      {"ctrl 0", {ViewerKey::Zero, true, false, false}, {}},
      {"f", {ViewerKey::F}, {}},
      {"ctrl shift f", {ViewerKey::F, true, false, true}, {.find = true}},
      {"ctrl alt f", {ViewerKey::F, true, true, false}, {.find = true}},
      {"f3", {ViewerKey::F3}, {.next_match = true}},
      {"shift f3", {ViewerKey::F3, false, false, true}, {.previous_match = true}},
      {"ctrl f3", {ViewerKey::F3, true, false, false}, {}},
      {"alt f3", {ViewerKey::F3, false, true, false}, {}},
  };
  // Lists the flags by hand so that two results can be compared as vectors. A field added to
  // PdfViewerKeys has to be added here too, or this table will not notice it.
  auto flags = [](const PdfViewerKeys& k) {
    return std::vector<bool>{k.close,   k.next_page, k.previous_page, k.first_page, k.last_page,  k.zoom_in,
                             k.zoom_out, k.fit_width, k.fit_page,      k.find,       k.next_match, k.previous_match};
  };
  for (const Case& c : cases) {
    // The function takes a sequence of presses, so the single press is wrapped in an array.
    const ViewerKeyPress presses[] = {c.press};
    EXPECT_EQ(flags(pdf_viewer_keys(presses)), flags(c.want)) << c.name;
  }
  struct Scroll {
    const char* name;
    ViewerKeyPress press;
    bool down, up;
  };
  // The result is a pair, down first and then up. Shift turns Space from down to up; ctrl disables
  // Space but leaves Page Up working.
  const Scroll scrolls[] = {
      {"page down", {ViewerKey::PageDown}, true, false},   {"space", {ViewerKey::Space}, true, false},
      {"ctrl space", {ViewerKey::Space, true, false, false}, false, false},
      {"shift space", {ViewerKey::Space, false, false, true}, false, true},
      {"ctrl page up", {ViewerKey::PageUp, true, false, false}, false, true},
  };
  for (const Scroll& s : scrolls) {
    const ViewerKeyPress presses[] = {s.press};
    EXPECT_EQ(pdf_scroll_keys(presses), std::make_pair(s.down, s.up)) << s.name;
  }
}

}  // namespace
