#include "pdf/pdf_thumbnail.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "pdf/pdf_file_read.h"
#include "text/lang.h"

namespace quillmoor {

namespace {
void quiet_poppler(const std::string&, void*) {}
}  // namespace

std::expected<PdfThumbnail, std::string> render_pdf_first_page(const std::filesystem::path& path, uint32_t max_width,
                                                               uint32_t max_height) {
  if (max_width == 0 || max_height == 0 || max_width > 16384 || max_height > 16384)
    return std::unexpected(std::string(tr("Invalid thumbnail size.", "Taille de vignette invalide.")));
  auto bytes = read_pdf_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string broken = tr("Not a valid PDF or damaged.", "Ce fichier n'est pas un PDF valide ou il est endommage.");
  if (bytes->empty() || bytes->size() > static_cast<size_t>(INT_MAX)) return std::unexpected(broken);
  poppler::set_debug_error_function(quiet_poppler, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes->data()), static_cast<int>(bytes->size())));
  if (!doc) return std::unexpected(broken);
  if (doc->is_locked())
    return std::unexpected(std::string(tr("The document is password protected.", "Ce document est protege par un mot de passe.")));
  if (doc->pages() < 1) return std::unexpected(std::string(tr("Document has no page.", "Document sans page.")));
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return std::unexpected(broken);
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  double w = std::abs(box.width()), h = std::abs(box.height());
  const auto o = page->orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
  if (!(w > 0) || !(h > 0)) w = 612, h = 792;
  const double s = std::min(max_width / w, max_height / h);
  const int pw = std::clamp(static_cast<int>(std::lround(w * s)), 1, static_cast<int>(max_width));
  const int ph = std::clamp(static_cast<int>(std::lround(h * s)), 1, static_cast<int>(max_height));
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  const poppler::image img = renderer.render_page(page.get(), 72.0 * pw / w, 72.0 * ph / h, 0, 0, pw, ph);
  if (!img.is_valid() || img.format() != poppler::image::format_argb32) return std::unexpected(broken);
  PdfThumbnail out;
  out.width = static_cast<uint32_t>(pw);
  out.height = static_cast<uint32_t>(ph);
  out.rgba.assign(out.rgba.size() + static_cast<size_t>(pw) * ph * 4, 255);
  const int cw = std::min(pw, img.width()), chh = std::min(ph, img.height());
  for (int y = 0; y < chh; ++y) {
    const unsigned char* src = reinterpret_cast<const unsigned char*>(img.const_data()) +
                               static_cast<size_t>(y) * img.bytes_per_row();
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * pw * 4;
    for (int x = 0; x < cw; ++x) {
      dst[x * 4 + 0] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 0];
      dst[x * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace quillmoor
