// Bitmaps and page rendering (poppler's Splash rasteriser, as pdftoppm).
#include <poppler-image.h>
#include <poppler-page-renderer.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine_objects.h"

using namespace pdf_engine;

extern "C" {

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
  if (width <= 0 || height <= 0 || format != FPDFBitmap_BGRA) return nullptr;
  const long long min_stride = static_cast<long long>(width) * 4;
  try {
    auto b = std::make_unique<Bitmap>();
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

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
  if (!bitmap) return 0;
  Bitmap& b = *bitmap_of(bitmap);
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(left) + width, b.width));
  const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(top) + height, b.height));
  if (x0 >= x1 || y0 >= y1) return 1;
  // The colour is 0xAARRGGBB, stored B, G, R, A.
  const unsigned char px[4] = {static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                               static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 24)};
  for (int y = y0; y < y1; ++y) {
    unsigned char* row = b.pixels + static_cast<size_t>(y) * b.stride;
    for (int x = x0; x < x1; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, px, 4);
  }
  return 1;
}

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap_of(bitmap); }

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int /*flags*/) {
  if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
  Bitmap& b = *bitmap_of(bitmap);
  const Page& p = *page_of(page);
  if (p.width <= 0 || p.height <= 0) return;
  try {
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const bool quarter = (rotate & 1) != 0;
    const double xres = 72.0 * size_x / (quarter ? p.height : p.width);
    const double yres = 72.0 * size_y / (quarter ? p.width : p.height);
    // Only the part of the page that lands inside the bitmap is rasterised.
    const int vis_x0 = std::max(0, -start_x), vis_y0 = std::max(0, -start_y);
    const int vis_x1 = std::min(size_x, b.width - start_x), vis_y1 = std::min(size_y, b.height - start_y);
    if (vis_x0 >= vis_x1 || vis_y0 >= vis_y1) return;
    const poppler::image img =
        renderer.render_page(p.page.get(), xres, yres, vis_x0, vis_y0, vis_x1 - vis_x0, vis_y1 - vis_y0,
                             static_cast<poppler::rotation_enum>(rotate & 3));
    if (!img.is_valid() || img.format() != poppler::image::format_argb32) return;
    const int w = std::min(img.width(), vis_x1 - vis_x0), h = std::min(img.height(), vis_y1 - vis_y0);
    const char* src = img.const_data();
    for (int y = 0; y < h; ++y) {
      unsigned char* dst = b.pixels + static_cast<size_t>(start_y + vis_y0 + y) * b.stride +
                           static_cast<size_t>(start_x + vis_x0) * 4;
      std::memcpy(dst, src + static_cast<size_t>(y) * img.bytes_per_row(), static_cast<size_t>(w) * 4);
    }
  } catch (...) {
    // A page that cannot be drawn leaves the bitmap as it was.
  }
}

}  // extern "C"
