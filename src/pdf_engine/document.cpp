// Library set-up, documents and their pages' sizes and metadata.
#include <ErrorCodes.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <PDFDocEncoding.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine_objects.h"

namespace pdf_engine {

namespace {

// One code per thread, so it must be read on the thread that made the load call. Page, text and
// metadata calls report failure through their return value and leave it alone.
thread_local unsigned long last_error = FPDF_ERR_SUCCESS;

// Poppler reports every oddity of a damaged file on stderr; a viewer has no
// use for them.
void drop_poppler_message(ErrorCategory, Goffset, const char*) {}

// Keeps a missing or wrong password (errEncrypted) apart from damage, so a caller can ask for one.
// Codes without a case of their own end up as unknown.
unsigned long load_error(int code) {
  switch (code) {
    case errEncrypted: return FPDF_ERR_PASSWORD;
    case errOpenFile: case errFileIO: return FPDF_ERR_FILE;
    case errBadCatalog: case errDamaged: return FPDF_ERR_FORMAT;
    case errBadPageNum: return FPDF_ERR_PAGE;
    case errPermission: return FPDF_ERR_SECURITY;
    default: return FPDF_ERR_UNKNOWN;
  }
}

// UTF-16 (with its byte-order mark) or PDFDocEncoding, as UTF-16 units.
std::u16string text_string_units(const GooString& s) {
  const std::string& bytes = s.toStr();
  std::u16string out;
  // The casts matter where char is signed: 0xFE would otherwise compare as a negative number. The
  // bytes FE FF 00 41 give the single unit 0x0041.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    // Starts after the mark; an odd last byte has no partner and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1])));
    return out;
  }
  for (unsigned char b : bytes) {
    // A zero in the table means the byte has no character, so it becomes the replacement character
    // and the length is kept.
    const Unicode u = pdfDocEncoding[b];
    out.push_back(u ? static_cast<char16_t>(u) : static_cast<char16_t>(0xFFFD));
  }
  return out;
}

}  // namespace

// Defined here because the header only forward-declares PDFDoc and SplashOutputDev, and unique_ptr
// needs the complete types to delete them.
EngineDocument::EngineDocument() = default;
// Members die in reverse order, so the splash device goes before the document it was started on.
EngineDocument::~EngineDocument() = default;

void set_last_error(unsigned long code) { last_error = code; }

// Takes a page number from 1. Width and height are written only when the result is true.
bool displayed_size(PDFDoc& doc, int number, double& width, double& height) {
  if (number < 1 || number > doc.getNumPages() || !doc.getPage(number)) return false;
  width = std::abs(doc.getPageCropWidth(number));
  height = std::abs(doc.getPageCropHeight(number));
  // Brings negative angles into 0 to 359: -90 becomes 270, so a 612 by 792 page is reported as 792
  // by 612.
  const int rotate = ((doc.getPageRotate(number) % 360) + 360) % 360;
  if (rotate == 90 || rotate == 270) std::swap(width, height);
  return true;
}

}  // namespace pdf_engine

using namespace pdf_engine;

extern "C" {

void FPDF_InitLibrary() {
  // Poppler's settings are process-wide and outlive every document: set up
  // once, never torn down while another thread may be using them.
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(drop_poppler_message);
  });
}

void FPDF_DestroyLibrary() {}

unsigned long FPDF_GetLastError() { return last_error; }

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password) {
  try {
    if (!data_buf || size == 0) {
      set_last_error(FPDF_ERR_FORMAT);
      return nullptr;
    }
    // Goffset is signed, so a larger size would turn negative in the cast below.
    if (size > static_cast<size_t>(LLONG_MAX)) {
      set_last_error(FPDF_ERR_FILE);
      return nullptr;
    }
    std::optional<GooString> pw;
    // Null means no password was given. The same one is tried as owner and as user password.
    if (password) pw.emplace(password);
    // The stream reads the caller's bytes in place; the caller keeps them.
    auto* stream = new MemStream(static_cast<const char*>(data_buf), 0, static_cast<Goffset>(size), Object(objNull));
    auto doc = std::make_unique<PDFDoc>(stream, pw, pw);
    if (!doc->isOk()) {
      set_last_error(load_error(doc->getErrorCode()));
      return nullptr;
    }
    auto d = std::make_unique<EngineDocument>();
    d->doc = std::move(doc);
    set_last_error(FPDF_ERR_SUCCESS);
    // The caller now owns the document and gives it back through FPDF_CloseDocument.
    return reinterpret_cast<FPDF_DOCUMENT>(d.release());
  } catch (const std::bad_alloc&) {
    set_last_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  } catch (...) {
    set_last_error(FPDF_ERR_FORMAT);
    return nullptr;
  }
}

// Pages hold a plain pointer to their document, so none may be rendered or have its text extracted
// after this. Null is accepted.
void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete doc_of(document); }

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  if (!document) return 0;
  return doc_of(document)->doc->getNumPages();
}

FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size) {
  if (!document || !size || page_index < 0 || page_index >= FPDF_GetPageCount(document)) return 0;
  try {
    double w = 0, h = 0;
    if (!displayed_size(*doc_of(document)->doc, page_index + 1, w, h)) return 0;
    size->width = static_cast<float>(w);
    size->height = static_cast<float>(h);
    return 1;
  } catch (...) {
    return 0;
  }
}

unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer, unsigned long buflen) {
  if (!document || !tag) return 0;
  try {
    const std::unique_ptr<GooString> raw = doc_of(document)->doc->getDocInfoStringEntry(tag);
    const std::u16string value = raw ? text_string_units(*raw) : std::u16string();
    // Counts bytes, including the two-byte terminator: "Abc" needs 8, a missing entry 2. A null or
    // short buffer is left untouched, so a caller can ask for the size first and call again.
    const unsigned long needed = static_cast<unsigned long>((value.size() + 1) * 2);
    if (buffer && buflen >= needed) {
      std::memcpy(buffer, value.data(), value.size() * 2);
      std::memset(static_cast<char*>(buffer) + value.size() * 2, 0, 2);
    }
    return needed;
  } catch (...) {
    return 0;
  }
}

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  if (!document || page_index < 0 || page_index >= FPDF_GetPageCount(document)) return nullptr;
  try {
    auto p = std::make_unique<EnginePage>();
    p->doc = doc_of(document);
    p->number = page_index + 1;
    // The size is stored in the page, so rendering and coordinate mapping need no second lookup.
    if (!displayed_size(*p->doc->doc, p->number, p->width, p->height)) return nullptr;
    return reinterpret_cast<FPDF_PAGE>(p.release());
  } catch (...) {
    return nullptr;
  }
}

void FPDF_ClosePage(FPDF_PAGE page) { delete page_of(page); }

FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            double page_x, double page_y, int* device_x, int* device_y) {
  if (!page || !device_x || !device_y) return 0;
  const EnginePage& p = *page_of(page);
  if (p.width <= 0 || p.height <= 0) return 0;
  // EnginePage space has y upwards from the bottom edge; device space y downwards.
  const double u = page_x / p.width, v = (p.height - page_y) / p.height;
  double x = 0, y = 0;
  // The mask also wraps negative turns: -1 becomes 3. On a 600 by 800 page the point (150, 600)
  // has u = 0.25 and v = 0.25; with one turn into an 800 by 600 area it lands at x = 600, y = 150.
  switch (rotate & 3) {
    case 0: x = u * size_x; y = v * size_y; break;
    case 1: x = (1 - v) * size_x; y = u * size_y; break;
    case 2: x = (1 - u) * size_x; y = (1 - v) * size_y; break;
    default: x = v * size_x; y = (1 - u) * size_y; break;
  }
  x = std::round(start_x + x);
  y = std::round(start_y + y);
  // Converting a double outside the int range is undefined, so this comes before the casts. The
  // outputs stay unwritten on failure.
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > INT_MAX || std::abs(y) > INT_MAX) return 0;
  *device_x = static_cast<int>(x);
  *device_y = static_cast<int>(y);
  return 1;
}

}  // extern "C"
