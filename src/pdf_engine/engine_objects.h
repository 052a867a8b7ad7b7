// What the engine's handles point at, on poppler's core classes. A document
// is used by one thread at a time (the caller's rule, as with PDFium);
// separate documents may live on separate threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fpdf_types.h"

class PDFDoc;
class SplashOutputDev;

namespace pdf_engine {

void set_last_error(unsigned long code);

struct EngineDocument {
  EngineDocument();
  ~EngineDocument();
  std::unique_ptr<PDFDoc> doc;
  // Made on first use and kept: fonts and glyphs stay cached between pages.
  std::unique_ptr<SplashOutputDev> splash;
};

struct EnginePage {
  EngineDocument* doc = nullptr;
  int number = 1;     // poppler counts pages from 1
  double width = 0;   // points, as displayed (rotation applied)
  double height = 0;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;  // page units, y upwards
  bool empty() const { return right <= left || top <= bottom; }
};

struct EngineTextPage {
  std::u16string text;       // one unit per character index
  std::vector<Rect> boxes;   // one per unit; empty for the spaces and line breaks added
  std::vector<Rect> rects;   // the last FPDFText_CountRects answer
};

struct EngineSearch {
  const EngineTextPage* page = nullptr;
  std::u16string query;  // folded unless case matters
  bool match_case = false;
  int next_from = 0;
  int index = -1;
  int count = 0;
};

struct EngineBitmap {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> owned;  // when the caller gave no buffer
  // A fill of the whole bitmap not written yet: a page render that covers
  // the whole bitmap overwrites every pixel anyway, so the fill is written
  // only when something else comes first (a partial render, Destroy).
  bool fill_pending = false;
  uint32_t fill_color = 0;
};

// The displayed size of page `number` (crop box, sides swapped for a
// quarter turn); false when the page does not exist.
bool displayed_size(PDFDoc& doc, int number, double& width, double& height);

inline EngineDocument* doc_of(FPDF_DOCUMENT d) { return reinterpret_cast<EngineDocument*>(d); }
inline EnginePage* page_of(FPDF_PAGE p) { return reinterpret_cast<EnginePage*>(p); }
inline EngineBitmap* bitmap_of(FPDF_BITMAP b) { return reinterpret_cast<EngineBitmap*>(b); }
inline EngineTextPage* text_of(FPDF_TEXTPAGE t) { return reinterpret_cast<EngineTextPage*>(t); }
inline EngineSearch* search_of(FPDF_SCHHANDLE s) { return reinterpret_cast<EngineSearch*>(s); }

}  // namespace pdf_engine
