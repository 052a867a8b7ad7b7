// The body of the thread "pdfium": owns the open documents, answers the
// requests, drops those that newer ones make useless and searches one page
// at a time between requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>

#include "pdf/pdf_engine.h"
#include "pdf/pdfium_api.h"

namespace quillmoor {

// FPDF_InitLibrary, the loop, and back.
// `stop`, once set, kills the page work in progress.
void pdfium_thread_main(const PdfiumApi& api, quillops::Receiver<PdfRequest> requests,
                        quillops::Sender<PdfReply> replies, PdfRepaint repaint,
                        const std::atomic<bool>* stop = nullptr);

void pdfium_worker_loop(const PdfiumApi& api, quillops::Receiver<PdfRequest>& requests,
                        const quillops::Sender<PdfReply>& replies, const PdfRepaint& repaint,
                        const std::atomic<bool>* stop = nullptr);

// What the work on one page may take: a page that the library cannot draw
// (or read) within these is answered as failed. The work runs in a copy of
// the process, so a runaway or a crash of the library never reaches the
// program. Thumbnails take less.
struct PdfPageBounds {
  std::chrono::milliseconds time;
  uint64_t memory;
};
inline constexpr PdfPageBounds kPdfPageBounds{std::chrono::seconds(6), uint64_t(512) << 20};
inline constexpr PdfPageBounds kPdfThumbnailBounds{std::chrono::seconds(4), uint64_t(256) << 20};
// A page is drawn in bands of at most this many pixels, so the copy never
// holds a whole 100-million-pixel page twice.
inline constexpr uint64_t kPdfBandPixels = uint64_t(16) << 20;
// Each band has the library go through the whole page again, which costs
// more than the fresh memory a larger band takes: a page is drawn in as few
// bands as that ceiling allows, never more than this many.
inline constexpr uint64_t kPdfMaxBands = 8;
// The rows of each band of a page of width x height pixels.
uint32_t pdf_band_rows(uint32_t width, uint32_t height);

// Newest to oldest: a Close drops the older requests of its document (except
// Opens); of several Renders of one page only the newest stays.
void coalesce_pdf_requests(std::deque<PdfRequest>& pending);

struct PdfRenderSize {
  uint32_t width = 1;
  uint32_t height = 1;
  float scale = 1;
};

// The pixel size of a page of w x h page units at `scale`, within 16384 a
// side and about 100 million pixels in all.
PdfRenderSize pdf_render_size(float w, float h, float scale);

inline constexpr size_t kPdfMaxMatches = 10000;

}  // namespace quillmoor
