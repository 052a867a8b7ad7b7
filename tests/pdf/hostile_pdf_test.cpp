// Hostile PDFs through the viewer's engine and the thumbnails: every request
// is answered (a page, a partial page or a failure) and the program itself
// never takes the memory a runaway page asks for.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pdf/pdf_thumbnail.h"
#include "pdf/pdf_worker.h"
#include "pdf_fixtures.h"
#include "pdf_test_engine.h"
#include "peak_memory.h"
#include "temp_dir.h"

namespace {

using namespace quillmoor;
namespace rq = pdf_request;
namespace rp = pdf_reply;

// tests/support_pdf/hostile_pdf_gen.py KIND OUT SCALE
bool make_hostile(const std::string& kind, const std::filesystem::path& out, double scale) {
  const std::string s = std::to_string(scale);  // before the fork: no allocation in the child
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/python3", "python3", QM_HOSTILE_PDF_GEN, kind.c_str(), out.c_str(), s.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The most this process (not its copies) has held, in bytes.
uint64_t own_peak() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return uint64_t(u.ru_maxrss) * 1024;
}

struct Hostile {
  const char* kind;
  double scale;
  size_t pages;  // 0: whatever the library makes of it
};

const Hostile kHostile[] = {
    {"nested_saves", 1.0, 1}, {"huge_page", 1.0, 1},   {"compression_bomb", 0.1, 1},
    {"reference_loop", 1.0, 0}, {"many_pages", 0.1, 10000},
};

TEST(HostilePdf, EveryPageIsAnsweredWithinBoundsThroughTheViewerAndTheThumbnails) {
  qmtest::TempDir dir;
  auto started = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_TRUE(started) << started.error();
  PdfEngine& engine = **started;
  const uint64_t before = own_peak();
  uint64_t id = 0;
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.kind);
    const auto file = dir / (std::string(h.kind) + ".pdf");
    ASSERT_TRUE(make_hostile(h.kind, file, h.scale));
    engine.send(rq::Open{file, std::nullopt, ++id});
    auto opened = pdftest::next_reply(engine);
    ASSERT_TRUE(opened.has_value()) << "no answer to the Open";
    if (auto* o = std::get_if<rp::Opened>(&*opened)) {
      if (h.pages) {
        EXPECT_EQ(o->page_sizes.size(), h.pages);
      }
      // The last page, at a zoom a reader would use; and its text.
      const uint64_t last = o->page_sizes.empty() ? 0 : o->page_sizes.size() - 1;
      engine.send(rq::Render{id, last, 1, 0.05f});
      auto drawn = pdftest::next_reply(engine);
      ASSERT_TRUE(drawn.has_value()) << "no answer to the Render";
      EXPECT_TRUE(std::holds_alternative<rp::Rendered>(*drawn) || std::holds_alternative<rp::RenderFailed>(*drawn));
      engine.send(rq::PageText{id, last});
      auto text = pdftest::next_reply(engine);
      ASSERT_TRUE(text.has_value() && std::holds_alternative<rp::PageText>(*text));
      engine.send(rq::Search{"a", id, 2});
      auto found = pdftest::next_reply(engine, std::chrono::minutes(2));
      ASSERT_TRUE(found.has_value() && std::holds_alternative<rp::SearchResults>(*found));
    }
    // The thumbnail: a picture or an error, never a hang.
    (void)render_pdf_first_page(pdftest::engine_library(), file, 256, 256);
  }
  // A million nested saves ask for gigabytes: only the copy that drew the page
  // could have taken them, and it had a ceiling. The largest picture the
  // viewer keeps (100 million pixels, for the huge page) is the program's own.
  EXPECT_LT(own_peak() - before, uint64_t(1) << 30) << "the program itself grew by the page's appetite";
}

// The first object numbered 22,222,222 and no cross-reference table: the
// library would rebuild the table for that many objects, close to a gigabyte.
// The copy that opens it has a ceiling well below that, so the library is
// refused the memory and calls the file damaged, however fast the machine;
// the program never takes what the rebuilding asks for, in the viewer or in
// the thumbnails.
TEST(HostilePdf, AnAbsurdFirstObjectNumberIsRefusedWithinTheBoundsOfAPage) {
  qmtest::TempDir dir;
  const auto file = dir / "absurd.pdf";
  ASSERT_TRUE(make_hostile("absurd_number", file, 0.2));
  auto started = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_TRUE(started) << started.error();
  PdfEngine& engine = **started;
  const uint64_t growth = qmtest::peak_growth([&] {
    engine.send(rq::Open{file, std::nullopt, 1});
    // A copy past its time is ended at four times the limit in waiting at most.
    auto r = pdftest::next_reply(engine, std::chrono::minutes(2));
    ASSERT_TRUE(r.has_value()) << "no answer to the Open";
    ASSERT_TRUE(std::holds_alternative<rp::OpenFailed>(*r)) << r->index();
    EXPECT_EQ(std::get<rp::OpenFailed>(*r).message, "Ce fichier n'est pas un PDF valide ou il est endommage.");
    EXPECT_FALSE(render_pdf_first_page(pdftest::engine_library(), file, 256, 256));
  });
  EXPECT_LT(growth, uint64_t(256) << 20) << "the program itself rebuilt the table";
  // An ordinary document opens in the same engine afterwards.
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, {{612, 792, {}, {}}}));
  engine.send(rq::Open{plain, std::nullopt, 2});
  EXPECT_EQ(pdftest::reply_as<rp::Opened>(engine).page_sizes.size(), 1u);
}

// Large pages are drawn in bands; the bands join into the same picture.
TEST(HostilePdf, APageDrawnInBandsIsWhole) {
  qmtest::TempDir dir;
  const auto file = dir / "tall.pdf";
  // The left half blue from top to bottom, the right half white.
  ASSERT_TRUE(qmtest::make_pdf(file, {{612, 792, {}, {{0, 0, 306, 792, 0, 0, 1}}}}));
  auto started = pdfium_worker_start(pdftest::engine_library(), [] {});
  ASSERT_TRUE(started) << started.error();
  PdfEngine& engine = **started;
  engine.send(rq::Open{file, std::nullopt, 1});
  ASSERT_TRUE(std::holds_alternative<rp::Opened>(*pdftest::next_reply(engine)));
  engine.send(rq::Render{1, 0, 1, 6.0f});  // 3672 x 4752: more than one band
  const rp::Rendered r = pdftest::reply_as<rp::Rendered>(engine);
  ASSERT_GT(uint64_t(r.width) * r.height, kPdfBandPixels);
  ASSERT_EQ(r.pixels.size(), size_t(r.width) * r.height * 4);
  auto px = [&](uint64_t x, uint64_t y) { return &r.pixels[(y * r.width + x) * 4]; };
  for (uint64_t y : {uint64_t(5), r.height / 2, r.height - 5}) {
    EXPECT_LT(px(100, y)[0], 20) << y;
    EXPECT_GT(px(100, y)[2], 230) << y;
    EXPECT_GT(px(r.width - 100, y)[0], 240) << y;
  }
}

}  // namespace
