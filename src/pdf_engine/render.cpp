// Bitmaps and page rendering: poppler's Splash rasteriser, as pdftoppm uses it.
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine_objects.h"

using namespace pdf_engine;

extern "C" {

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
  if (width <= 0 || height <= 0 || format != FPDFBitmap_BGRA) return nullptr;
  const long long min_stride = static_cast<long long>(width) * 4;
  try {
    auto b = std::make_unique<EngineBitmap>();
    b->width = width;
    b->height = height;
    if (first_scan) {
      if (stride < min_stride) return nullptr;
      b->stride = stride;
      b->pixels = static_cast<unsigned char*>(first_scan);
    } else {
      b->stride = static_cast<int>(min_stride);
      b->owned.assign(static_cast<size_t>(min_stride) * static_cast<size_t>(height), 0);
      b->pixels = b->owned.data();
    }
    return reinterpret_cast<FPDF_BITMAP>(b.release());
  } catch (...) {
    return nullptr;
  }
}

namespace {

void fill_rect(EngineBitmap& b, int x0, int y0, int x1, int y1, uint32_t color) {
  // The colour is 0xAARRGGBB, stored B, G, R, A.
  const unsigned char px[4] = {static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                               static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 24)};
  for (int y = y0; y < y1; ++y) {
    unsigned char* row = b.pixels + static_cast<size_t>(y) * b.stride;
    for (int x = x0; x < x1; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, px, 4);
  }
}

// R, G, B in; B, G, R, A out.
void rgb_row_to_bgra(const unsigned char* __restrict from, unsigned char* __restrict row, int w) {
  for (int x = 0; x < w; ++x) {
    const uint32_t px = 0xFF000000u | (uint32_t(from[3 * x]) << 16) | (uint32_t(from[3 * x + 1]) << 8) |
                        uint32_t(from[3 * x + 2]);
    std::memcpy(row + 4 * static_cast<size_t>(x), &px, 4);
  }
}

void write_pending_fill(EngineBitmap& b) {
  if (!b.fill_pending) return;
  b.fill_pending = false;
  fill_rect(b, 0, 0, b.width, b.height, b.fill_color);
}

}  // namespace

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
  if (!bitmap) return 0;
  EngineBitmap& b = *bitmap_of(bitmap);
  if (left <= 0 && top <= 0 && static_cast<long long>(left) + width >= b.width &&
      static_cast<long long>(top) + height >= b.height) {
    b.fill_pending = true;
    b.fill_color = color;
    return 1;
  }
  write_pending_fill(b);
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(left) + width, b.width));
  const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(top) + height, b.height));
  if (x0 >= x1 || y0 >= y1) return 1;
  fill_rect(b, x0, y0, x1, y1, color);
  return 1;
}

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  if (!bitmap) return;
  write_pending_fill(*bitmap_of(bitmap));
  delete bitmap_of(bitmap);
}

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int /*flags*/) {
  if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
  EngineBitmap& b = *bitmap_of(bitmap);
  const EnginePage& p = *page_of(page);
  if (p.width <= 0 || p.height <= 0) return;
  try {
    EngineDocument& d = *p.doc;
    if (!d.splash) {
      SplashColor paper = {255, 255, 255, 255};
      // Three bytes a pixel, as pdftoppm draws: a quarter less memory to fault in.
      d.splash = std::make_unique<SplashOutputDev>(splashModeRGB8, 4, false, paper);
      d.splash->setFontAntialias(true);
      d.splash->setVectorAntialias(true);
      d.splash->setFreeTypeHinting(false, false);
      d.splash->startDoc(d.doc.get());
    }
    const bool quarter = (rotate & 1) != 0;
    const double xres = 72.0 * size_x / (quarter ? p.height : p.width);
    const double yres = 72.0 * size_y / (quarter ? p.width : p.height);
    // Only the part of the page that lands inside the bitmap is rasterised.
    const int vis_x0 = std::max(0, -start_x), vis_y0 = std::max(0, -start_y);
    const int vis_x1 = std::min(size_x, b.width - start_x), vis_y1 = std::min(size_y, b.height - start_y);
    if (vis_x0 >= vis_x1 || vis_y0 >= vis_y1) return;
    // Splash counts dots per inch on each axis; a quarter turn swaps them.
    d.doc->displayPageSlice(d.splash.get(), p.number, quarter ? yres : xres, quarter ? xres : yres, (rotate & 3) * 90,
                            false, true, false, vis_x0, vis_y0, vis_x1 - vis_x0, vis_y1 - vis_y0);
    SplashBitmap* img = d.splash->getBitmap();
    if (!img || !img->getDataPtr()) return;
    const int w = std::min(img->getWidth(), vis_x1 - vis_x0), h = std::min(img->getHeight(), vis_y1 - vis_y0);
    // Opaque page pixels cover the whole bitmap: a pending fill would be
    // overwritten, so it is never written.
    if (start_x + vis_x0 == 0 && start_y + vis_y0 == 0 && w == b.width && h == b.height)
      b.fill_pending = false;
    else
      write_pending_fill(b);
    const unsigned char* src = img->getDataPtr();
    const int src_stride = img->getRowSize();
    for (int y = 0; y < h; ++y)
      rgb_row_to_bgra(src + static_cast<size_t>(y) * src_stride,
                      b.pixels + static_cast<size_t>(start_y + vis_y0 + y) * b.stride +
                          static_cast<size_t>(start_x + vis_x0) * 4,
                      w);
  } catch (...) {
    // A page that cannot be drawn leaves the bitmap as it was.
  }
}

}  // extern "C"
