// What the engine's handles point at. One thread drives the library at a
// time (the caller's rule, as with PDFium), so nothing here locks.
#pragma once

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <string>
#include <vector>

#include "fpdf_types.h"

namespace pdf_engine {

void set_last_error(unsigned long code);

struct Document {
  std::unique_ptr<poppler::document> doc;
};

struct Page {
  std::unique_ptr<poppler::page> page;
  double width = 0;   // points, as displayed (rotation applied)
  double height = 0;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;  // page units, y upwards
  bool empty() const { return right <= left || top <= bottom; }
};

struct TextPage {
  std::u16string text;       // one unit per character index
  std::vector<Rect> boxes;   // one per unit; empty for spaces and line breaks we add
  std::vector<Rect> rects;   // the last FPDFText_CountRects answer
};

struct Search {
  const TextPage* page = nullptr;
  std::u16string query;  // already folded unless case matters
  bool match_case = false;
  int next_from = 0;
  int index = -1;
  int count = 0;
};

struct Bitmap {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> owned;  // when the caller gave no buffer
};

// The size of a page as displayed: the crop box, sides swapped for a page
// turned by a quarter.
void displayed_size(const poppler::page& page, double& width, double& height);

inline Document* doc_of(FPDF_DOCUMENT d) { return reinterpret_cast<Document*>(d); }
inline Page* page_of(FPDF_PAGE p) { return reinterpret_cast<Page*>(p); }
inline Bitmap* bitmap_of(FPDF_BITMAP b) { return reinterpret_cast<Bitmap*>(b); }
inline TextPage* text_of(FPDF_TEXTPAGE t) { return reinterpret_cast<TextPage*>(t); }
inline Search* search_of(FPDF_SCHHANDLE s) { return reinterpret_cast<Search*>(s); }

}  // namespace pdf_engine
