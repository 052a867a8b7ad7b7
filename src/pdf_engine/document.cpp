// Library set-up, documents and their pages' sizes and metadata.
#include <poppler-global.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engine_objects.h"

namespace pdf_engine {

namespace {

thread_local unsigned long last_error = FPDF_ERR_SUCCESS;

// Poppler reports every oddity of a damaged file on stderr; a viewer has no
// use for them.
void drop_poppler_message(const std::string&, void*) {}

}  // namespace

void set_last_error(unsigned long code) { last_error = code; }

void displayed_size(const poppler::page& page, double& width, double& height) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  width = std::abs(box.width());
  height = std::abs(box.height());
  const poppler::page::orientation_enum o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(width, height);
}

}  // namespace pdf_engine

using namespace pdf_engine;

extern "C" {

void FPDF_InitLibrary() { poppler::set_debug_error_function(drop_poppler_message, nullptr); }

void FPDF_DestroyLibrary() {}

unsigned long FPDF_GetLastError() { return last_error; }

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password) {
  try {
    if (!data_buf || size == 0) {
      set_last_error(FPDF_ERR_FORMAT);
      return nullptr;
    }
    // Poppler counts bytes in an int.
    if (size > static_cast<size_t>(INT_MAX)) {
      set_last_error(FPDF_ERR_FILE);
      return nullptr;
    }
    const std::string pw = password ? password : "";
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(static_cast<const char*>(data_buf), static_cast<int>(size), pw, pw));
    if (!doc) {
      set_last_error(FPDF_ERR_FORMAT);
      return nullptr;
    }
    // A document whose password was missing or wrong comes back locked.
    if (doc->is_locked()) {
      set_last_error(FPDF_ERR_PASSWORD);
      return nullptr;
    }
    auto* d = new Document{std::move(doc)};
    set_last_error(FPDF_ERR_SUCCESS);
    return reinterpret_cast<FPDF_DOCUMENT>(d);
  } catch (const std::bad_alloc&) {
    set_last_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  } catch (...) {
    set_last_error(FPDF_ERR_FORMAT);
    return nullptr;
  }
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete doc_of(document); }

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  if (!document) return 0;
  return doc_of(document)->doc->pages();
}

FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size) {
  if (!document || !size || page_index < 0 || page_index >= FPDF_GetPageCount(document)) return 0;
  try {
    std::unique_ptr<poppler::page> page(doc_of(document)->doc->create_page(page_index));
    if (!page) return 0;
    double w = 0, h = 0;
    displayed_size(*page, w, h);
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
    const poppler::ustring value = doc_of(document)->doc->info_key(tag);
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
    std::unique_ptr<poppler::page> page(doc_of(document)->doc->create_page(page_index));
    if (!page) return nullptr;
    auto* p = new Page{std::move(page)};
    displayed_size(*p->page, p->width, p->height);
    return reinterpret_cast<FPDF_PAGE>(p);
  } catch (...) {
    return nullptr;
  }
}

void FPDF_ClosePage(FPDF_PAGE page) { delete page_of(page); }

FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            double page_x, double page_y, int* device_x, int* device_y) {
  if (!page || !device_x || !device_y) return 0;
  const Page& p = *page_of(page);
  if (p.width <= 0 || p.height <= 0) return 0;
  // Page space has y upwards from the bottom edge; device space y downwards.
  const double u = page_x / p.width, v = (p.height - page_y) / p.height;
  double x = 0, y = 0;
  switch (rotate & 3) {
    case 0: x = u * size_x; y = v * size_y; break;
    case 1: x = (1 - v) * size_x; y = u * size_y; break;
    case 2: x = (1 - u) * size_x; y = (1 - v) * size_y; break;
    default: x = v * size_x; y = (1 - u) * size_y; break;
  }
  x = std::round(start_x + x);
  y = std::round(start_y + y);
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > INT_MAX || std::abs(y) > INT_MAX) return 0;
  *device_x = static_cast<int>(x);
  *device_y = static_cast<int>(y);
  return 1;
}

}  // extern "C"
