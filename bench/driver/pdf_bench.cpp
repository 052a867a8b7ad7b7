// The PDF viewer's engine path, as one process per measurement, for
// bench/pdf_vs_poppler.sh: the library loaded by name, its worker started,
// the file opened, then one page rendered or one word searched through every
// page, exactly as the viewer asks for them.
//   pdf_bench make <file> <pages>        a text document drawn with cairo
//   pdf_bench render <file> <dpi>        page 1; prints its pixel size
//   pdf_bench search <file> <word>       prints the number of matches
//   pdf_bench thumb <file> <side>        page 1 as the thumbnails draw it
#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/pdf_engine.h"
#include "pdf/pdf_thumbnail.h"

using namespace quillmoor;

namespace {

int make(const char* path, int pages) {
  cairo_surface_t* s = cairo_pdf_surface_create(path, 612, 792);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do"};
  for (int p = 0; p < pages; ++p) {
    cairo_set_font_size(cr, 16);
    cairo_move_to(cr, 60, 60);
    cairo_show_text(cr, ("Chapter " + std::to_string(p + 1)).c_str());
    cairo_set_font_size(cr, 10);
    for (int l = 0; l < 50; ++l) {
      std::string line;
      for (int w = 0; w < 12; ++w) line += std::string(words[(p * 7 + l * 3 + w) % 10]) + " ";
      if (l % 10 == 3) line += "quillmoor";
      cairo_move_to(cr, 60, 90 + l * 13.5);
      cairo_show_text(cr, line.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok ? 0 : 1;
}

std::optional<PdfReply> wait_reply(PdfEngine& e) {
  auto r = e.replies().recv_timeout(std::chrono::minutes(5));
  if (!r) return std::nullopt;
  return std::move(*r.value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pdf_bench make|render|search <file> <arg>\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "make") return make(argv[2], std::atoi(argv[3]));
  if (mode == "thumb") {
    const auto side = static_cast<uint32_t>(std::atoi(argv[3]));
    auto t = render_pdf_first_page(QM_PDFIUM_LIB, argv[2], side, side);
    if (!t) {
      std::printf("failed: %s\n", t.error().c_str());
      return 1;
    }
    std::printf("%ux%u\n", t->width, t->height);
    return 0;
  }
  // QM_PDF_BENCH_PHASES=1: the time of each step on standard error.
  const bool phases = std::getenv("QM_PDF_BENCH_PHASES") != nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  auto phase = [&](const char* what) {
    if (!phases) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "%8.1f ms  %s\n", ms, what);
  };
  auto started = pdfium_worker_start(QM_PDFIUM_LIB, [] {});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  PdfEngine& engine = **started;
  phase("library loaded, worker started");
  engine.send(pdf_request::Open{argv[2], std::nullopt, 1});
  auto opened = wait_reply(engine);
  if (!opened || !std::holds_alternative<pdf_reply::Opened>(*opened)) {
    std::fprintf(stderr, "open failed\n");
    return 1;
  }
  phase("opened");
  if (mode == "render") {
    engine.send(pdf_request::Render{1, 0, 1, static_cast<float>(std::atof(argv[3]) / 72.0)});
    auto r = wait_reply(engine);
    if (!r || !std::holds_alternative<pdf_reply::Rendered>(*r)) return 1;
    const auto& img = std::get<pdf_reply::Rendered>(*r);
    phase("rendered");
    std::printf("%llux%llu\n", static_cast<unsigned long long>(img.width), static_cast<unsigned long long>(img.height));
    r.reset();
    started->reset();
    phase("engine dropped");
    return 0;
  }
  if (mode == "search") {
    engine.send(pdf_request::Search{argv[3], 1, 1});
    auto r = wait_reply(engine);
    if (!r || !std::holds_alternative<pdf_reply::SearchResults>(*r)) return 1;
    std::printf("%zu\n", std::get<pdf_reply::SearchResults>(*r).matches.size());
    return 0;
  }
  return 2;
}
