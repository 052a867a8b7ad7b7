// EnginePage text, character boxes and search over the engine's own page text, so
// that match positions are indices into what FPDFText_GetText returns.
#include <PDFDoc.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine_objects.h"

namespace pdf_engine {

namespace {

// Simple case folding for the scripts a search box usually meets.
char16_t fold(char16_t c) {
  // Every branch turns one unit into one unit, so a position found in folded text is also a
  // position in the raw text.
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Most pairs in this block have the capital on the even code (0x100 to 0x101), but in these
    // two ranges it is the odd one: 0x141 folds to 0x142.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These Cyrillic capitals lie 80 below their small letters: 0x401 folds to 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Asks for an overlap of half the lower box's height, so raised characters stay on their line:
// boxes spanning 100 to 112 and 108 to 114 overlap by 4, and 3 is enough. A box without height
// matches nothing.
bool same_line(const Rect& a, const Rect& b) {
  const double overlap = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  const double least = std::min(a.top - a.bottom, b.top - b.bottom);
  return least > 0 && overlap >= 0.5 * least;
}

// Text and boxes grow together here, which keeps one box per character index; collect_rects relies
// on that.
void append(EngineTextPage& t, char16_t c, const Rect& box) {
  t.text.push_back(c);
  t.boxes.push_back(box);
}

// Words in reading order; a space between the words of a line that has one,
// a line break between lines. Device space at 72 dpi runs y downwards.
void build_text(const EnginePage& p, EngineTextPage& t) {
  EngineDocument& d = *p.doc;
  // One text device per page: a device reused after takeText() collects nothing.
  TextOutputDev device(nullptr, false, 0, false, false);
  if (!device.isOk()) return;
  // At 72 dpi one device unit is one point, so the boxes need no scaling. The crop box is used, as
  // in displayed_size.
  d.doc->displayPage(&device, p.number, 72, 72, 0, false, true, false);
  ::TextPage* page_text = device.takeText();
  if (!page_text) return;
  struct Release {
    ::TextPage* t;
    // Drops the reference takeText() handed over, on every way out including an exception. The
    // word list is declared later and so is destroyed first.
    ~Release() { t->decRefCnt(); }
  } release{page_text};
  const std::unique_ptr<TextWordList> words = page_text->makeWordList(false);
  size_t units = 0;
  // One extra per word for its separator. This is an estimate: a surrogate pair can exceed it, and
  // the vectors then simply grow.
  for (int i = 0; i < words->getLength(); ++i) units += static_cast<size_t>(words->get(i)->getLength()) + 1;
  t.text.reserve(units);
  t.boxes.reserve(units);
  const TextWord* previous = nullptr;
  for (int i = 0; i < words->getLength(); ++i) {
    const TextWord* word = words->get(i);
    const int n = word->getLength();
    if (n <= 0) continue;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    word->getBBox(&x0, &y0, &x1, &y1);
    // Flips y: on a page 800 high, a word from y0 = 100 to y1 = 112 gets top 700 and bottom 688.
    const Rect word_box{x0, p.height - y0, x1, p.height - y1};
    if (previous) {
      // getNext() gives the following word of the same line, so any other word here starts a new
      // line.
      if (previous->getNext() != word)
        append(t, u'\n', Rect{});
      else if (previous->getSpaceAfter())
        append(t, u' ', Rect{});
    }
    for (int c = 0; c < n; ++c) {
      word->getCharBBox(c, &x0, &y0, &x1, &y1);
      Rect box{x0, p.height - y0, x1, p.height - y1};
      // A character without an area of its own borrows the word's box; otherwise collect_rects
      // would skip it like a space.
      if (box.empty()) box = word_box;
      const Unicode u = *word->getChar(c);
      // Splits into a surrogate pair, both halves sharing the box: U+1F600 becomes 0xD83D, 0xDE00.
      if (u >= 0x10000 && u <= 0x10FFFF) {
        append(t, static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)), box);
        append(t, static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)), box);
      } else {
        append(t, u > 0xFFFF ? char16_t(0xFFFD) : static_cast<char16_t>(u), box);
      }
    }
    previous = word;
  }
}

// One rectangle per run of characters on one line.
void collect_rects(EngineTextPage& t, int start, int count) {
  // Cleared before the range check, so a bad start yields no rectangles instead of the previous
  // answer.
  t.rects.clear();
  const int n = static_cast<int>(t.text.size());
  if (start < 0 || start >= n) return;
  // A negative count means up to the end. The sum is made in long long because start + count could
  // overflow an int.
  const int end = count < 0 ? n : static_cast<int>(std::min<long long>(n, static_cast<long long>(start) + count));
  bool open = false;
  Rect cur;
  for (int i = start; i < end; ++i) {
    const Rect& b = t.boxes[static_cast<size_t>(i)];
    // Added spaces and breaks do not close a run, so the words of one line share a rectangle.
    if (b.empty()) continue;
    // A character more than one unit left of the run's start opens a new rectangle: with cur.left
    // at 72, 71.5 still joins but 60 does not.
    if (open && same_line(cur, b) && b.left >= cur.left - 1) {
      cur.left = std::min(cur.left, b.left);
      cur.right = std::max(cur.right, b.right);
      cur.top = std::max(cur.top, b.top);
      cur.bottom = std::min(cur.bottom, b.bottom);
      continue;
    }
    if (open) t.rects.push_back(cur);
    cur = b;
    open = true;
  }
  if (open) t.rects.push_back(cur);
}

}  // namespace

}  // namespace pdf_engine

using namespace pdf_engine;

extern "C" {

// The result holds its own copy of text and boxes and does not refer to the page afterwards.
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
  if (!page) return nullptr;
  try {
    auto t = std::make_unique<EngineTextPage>();
    build_text(*page_of(page), *t);
    return reinterpret_cast<FPDF_TEXTPAGE>(t.release());
  } catch (...) {
    return nullptr;
  }
}

void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) { delete text_of(text_page); }

int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
  if (!text_page) return -1;
  return static_cast<int>(text_of(text_page)->text.size());
}

int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result) {
  if (!text_page || !result || start_index < 0 || count < 0) return 0;
  const std::u16string& text = text_of(text_page)->text;
  // A start equal to the length is allowed: it writes just the terminator and returns 1.
  if (static_cast<size_t>(start_index) > text.size()) return 0;
  const size_t n = std::min(text.size() - static_cast<size_t>(start_index), static_cast<size_t>(count));
  std::memcpy(result, text.data() + start_index, n * 2);
  result[n] = 0;
  return static_cast<int>(n + 1);
}

FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags,
                                  int start_index) {
  if (!text_page || !findwhat) return nullptr;
  try {
    auto s = std::make_unique<EngineSearch>();
    // Borrowed, not copied: the text page must stay open as long as the search is used.
    s->page = text_of(text_page);
    s->match_case = (flags & FPDF_MATCHCASE) != 0;
    for (const unsigned short* q = findwhat; *q; ++q)
      s->query.push_back(s->match_case ? static_cast<char16_t>(*q) : fold(static_cast<char16_t>(*q)));
    // An empty query would match with length zero and FPDFText_FindNext would stay on the same
    // spot forever.
    if (s->query.empty()) return nullptr;
    s->next_from = std::max(start_index, 0);
    return reinterpret_cast<FPDF_SCHHANDLE>(s.release());
  } catch (...) {
    return nullptr;
  }
}

FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle) {
  if (!handle) return 0;
  EngineSearch& s = *search_of(handle);
  const std::u16string& text = s.page->text;
  const size_t m = s.query.size();
  // Adding m on the left avoids text.size() - m, which would wrap around for a query longer than
  // the text.
  for (size_t i = static_cast<size_t>(s.next_from); i + m <= text.size(); ++i) {
    size_t k = 0;
    while (k < m && (s.match_case ? text[i + k] : fold(text[i + k])) == s.query[k]) ++k;
    if (k == m) {
      s.index = static_cast<int>(i);
      s.count = static_cast<int>(m);
      // Continues after the match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
      s.next_from = static_cast<int>(i + m);
      return 1;
    }
  }
  // Parks the search at the end, so further calls also return 0; index and count keep the last
  // match.
  s.next_from = static_cast<int>(text.size());
  return 0;
}

// Gives -1 until a match has been found, but 0 for a null handle.
int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle) { return handle ? search_of(handle)->index : 0; }

int FPDFText_GetSchCount(FPDF_SCHHANDLE handle) { return handle ? search_of(handle)->count : 0; }

void FPDFText_FindClose(FPDF_SCHHANDLE handle) { delete search_of(handle); }

int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count) {
  if (!text_page) return -1;
  try {
    collect_rects(*text_of(text_page), start_index, count);
    return static_cast<int>(text_of(text_page)->rects.size());
  } catch (...) {
    return 0;
  }
}

FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top, double* right,
                           double* bottom) {
  if (!text_page || !left || !top || !right || !bottom || rect_index < 0) return 0;
  const std::vector<Rect>& rects = text_of(text_page)->rects;
  // Also covers a call made before FPDFText_CountRects, when the list is still empty.
  if (static_cast<size_t>(rect_index) >= rects.size()) return 0;
  const Rect& r = rects[static_cast<size_t>(rect_index)];
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  return 1;
}

}  // extern "C"
