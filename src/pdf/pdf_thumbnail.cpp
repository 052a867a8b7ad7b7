#include "pdf/pdf_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "pdf/pdf_file_read.h"
#include "pdf/pdfium_api.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// One binding per library file for the process: loaded once, never unloaded.
std::expected<PdfiumApi, std::string> thumbnail_api(const std::filesystem::path& library) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, PdfiumApi> loaded;
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(library); it != loaded.end()) return it->second;
  auto api = load_pdfium_api(library);
  if (!api) return api;
  api->FPDF_InitLibrary();
  loaded.emplace(library, *api);
  return api;
}

}  // namespace

std::expected<PdfThumbnail, std::string> render_pdf_first_page(const std::filesystem::path& library,
                                                               const std::filesystem::path& path, uint32_t max_width,
                                                               uint32_t max_height) {
  if (max_width == 0 || max_height == 0 || max_width > 16384 || max_height > 16384)
    return std::unexpected(std::string(tr("Invalid thumbnail size.", "Taille de vignette invalide.")));
  auto api = thumbnail_api(library);
  if (!api) return std::unexpected(api.error());
  auto bytes = read_pdf_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string broken =
      tr("Not a valid PDF or damaged.", "Ce fichier n'est pas un PDF valide ou il est endommage.");
  if (bytes->empty()) return std::unexpected(broken);
  void* doc = api->FPDF_LoadMemDocument64(bytes->data(), bytes->size(), nullptr);
  if (!doc) {
    if (api->FPDF_GetLastError() == 4)
      return std::unexpected(
          std::string(tr("The document is password protected.", "Ce document est protege par un mot de passe.")));
    return std::unexpected(broken);
  }
  struct CloseDoc {
    const PdfiumApi& api;
    void* doc;
    ~CloseDoc() { api.FPDF_CloseDocument(doc); }
  } close_doc{*api, doc};
  if (api->FPDF_GetPageCount(doc) < 1) return std::unexpected(std::string(tr("Document has no page.", "Document sans page.")));
  FpdfSizeF size{0, 0};
  if (!api->FPDF_GetPageSizeByIndexF(doc, 0, &size) || !(size.width > 0) || !(size.height > 0) ||
      !std::isfinite(size.width) || !std::isfinite(size.height))
    size = {612, 792};
  const double s = std::min(max_width / double(size.width), max_height / double(size.height));
  const int pw = std::clamp(static_cast<int>(std::lround(size.width * s)), 1, static_cast<int>(max_width));
  const int ph = std::clamp(static_cast<int>(std::lround(size.height * s)), 1, static_cast<int>(max_height));
  void* page = api->FPDF_LoadPage(doc, 0);
  if (!page) return std::unexpected(broken);
  PdfThumbnail out;
  out.width = static_cast<uint32_t>(pw);
  out.height = static_cast<uint32_t>(ph);
  out.rgba.assign(static_cast<size_t>(pw) * ph * 4, 0);
  void* bitmap = api->FPDFBitmap_CreateEx(pw, ph, 4, out.rgba.data(), pw * 4);
  if (!bitmap) {
    api->FPDF_ClosePage(page);
    return std::unexpected(broken);
  }
  api->FPDFBitmap_FillRect(bitmap, 0, 0, pw, ph, 0xFFFFFFFFu);
  api->FPDF_RenderPageBitmap(bitmap, page, 0, 0, pw, ph, 0, 1);
  api->FPDFBitmap_Destroy(bitmap);
  api->FPDF_ClosePage(page);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    std::swap(out.rgba[i], out.rgba[i + 2]);
    out.rgba[i + 3] = 255;
  }
  return out;
}

}  // namespace quillmoor
