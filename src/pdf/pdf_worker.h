// The body of the thread "pdfium": owns the open documents, answers the
// requests, drops those that newer ones make useless and searches one page
// at a time between requests.
#pragma once

#include <cstdint>
#include <deque>

#include "pdf/pdf_engine.h"
#include "pdf/pdfium_api.h"

namespace quillmoor {

// FPDF_InitLibrary, the loop, and back.
void pdfium_thread_main(const PdfiumApi& api, quillops::Receiver<PdfRequest> requests,
                        quillops::Sender<PdfReply> replies, PdfRepaint repaint);

void pdfium_worker_loop(const PdfiumApi& api, quillops::Receiver<PdfRequest>& requests,
                        const quillops::Sender<PdfReply>& replies, const PdfRepaint& repaint);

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
