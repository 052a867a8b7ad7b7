/*
 * Renders the first page of a PDF to an RGBA thumbnail in an isolated copy of the process. The
 * parent loads and initialises the library once, so that each copy starts with it ready; the copy
 * reads the file, draws, and sends back one byte string that the parent checks and decodes. Errors
 * travel in the same string under a different first letter.
 */
#include "pdf/pdf_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "pdf/pdf_file_read.h"
#include "pdf/pdf_worker.h"
#include "pdf/pdfium_api.h"
#include "platform/isolated_call.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// One binding per library file for the process: loaded once, never unloaded.
std::expected<PdfiumApi, std::string> thumbnail_api(const std::filesystem::path& library) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, PdfiumApi> loaded;
  // Held across loading and initialising, so two threads cannot both initialise the same library.
  // A failed load is not remembered, and the next call tries again.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(library); it != loaded.end()) return it->second;
  auto api = load_pdfium_api(library);
  if (!api) return api;
  api->FPDF_InitLibrary();
  loaded.emplace(library, *api);
  return api;
}

std::expected<PdfThumbnail, std::string> first_page_here(const PdfiumApi* api, const std::filesystem::path& path,
                                                         uint32_t max_width, uint32_t max_height) {
  auto bytes = read_pdf_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string broken =
      tr("Not a valid PDF or damaged.", "Ce fichier n'est pas un PDF valide ou il est endommage.");
  if (bytes->empty()) return std::unexpected(broken);
  // PDFium reads from this buffer for as long as the document is open, so `bytes` must outlive it;
  // being declared before close_doc, it is destroyed after it.
  void* doc = api->FPDF_LoadMemDocument64(bytes->data(), bytes->size(), nullptr);
  if (!doc) {
    // 4 is PDFium's code for a missing or wrong password.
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
  // Written as !(x > 0) so that NaN fails too; an unusable size falls back to 612 by 792 instead
  // of failing the thumbnail.
  if (!api->FPDF_GetPageSizeByIndexF(doc, 0, &size) || !(size.width > 0) || !(size.height > 0) ||
      !std::isfinite(size.width) || !std::isfinite(size.height))
    size = {612, 792};
  // The smaller ratio keeps the whole page inside the box: 595 x 842 in 256 x 256 gives about
  // 0.304, hence 181 x 256. The clamps keep a very thin page at least one pixel wide or high.
  const double s = std::min(max_width / double(size.width), max_height / double(size.height));
  const int pw = std::clamp(static_cast<int>(std::lround(size.width * s)), 1, static_cast<int>(max_width));
  const int ph = std::clamp(static_cast<int>(std::lround(size.height * s)), 1, static_cast<int>(max_height));
  void* page = api->FPDF_LoadPage(doc, 0);
  if (!page) return std::unexpected(broken);
  PdfThumbnail out;
  out.width = static_cast<uint32_t>(pw);
  out.height = static_cast<uint32_t>(ph);
  out.rgba.assign(static_cast<size_t>(pw) * ph * 4, 0);
  // PDFium draws straight into out.rgba, which therefore must not be resized before the bitmap is
  // destroyed. Format 4 is BGRA, hence the swap below.
  void* bitmap = api->FPDFBitmap_CreateEx(pw, ph, 4, out.rgba.data(), pw * 4);
  if (!bitmap) {
    // The page has to be closed before close_doc closes its document, on this path as well.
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

// "P", width, height, pixels; or "E" and the error text.
std::string encode_thumbnail(const std::expected<PdfThumbnail, std::string>& t) {
  // Width and height are copied in native byte order, which suits a reader that is the same
  // program.
  if (!t) return "E" + t.error();
  std::string out = "P";
  out.append(reinterpret_cast<const char*>(&t->width), 4);
  out.append(reinterpret_cast<const char*>(&t->height), 4);
  out.append(reinterpret_cast<const char*>(t->rgba.data()), t->rgba.size());
  return out;
}

std::expected<PdfThumbnail, std::string> decode_thumbnail(const std::string& in, const std::string& broken) {
  if (!in.empty() && in[0] == 'E') return std::unexpected(in.substr(1));
  PdfThumbnail t;
  // Tested after the "E" case, since an error text may be shorter than the 9-byte header (1 + 4 +
  // 4).
  if (in.size() < 9 || in[0] != 'P') return std::unexpected(broken);
  std::memcpy(&t.width, in.data() + 1, 4);
  std::memcpy(&t.height, in.data() + 5, 4);
  // A 181 x 256 image needs exactly 185344 bytes after the header; a truncated reply is refused
  // here.
  if (in.size() - 9 != uint64_t(t.width) * t.height * 4) return std::unexpected(broken);
  t.rgba.assign(in.begin() + 9, in.end());
  return t;
}

}  // namespace

std::expected<PdfThumbnail, std::string> render_pdf_first_page(const std::filesystem::path& library,
                                                               const std::filesystem::path& path, uint32_t max_width,
                                                               uint32_t max_height) {
  // A zero bound would give the clamps an upper limit below their lower one; the ceiling keeps the
  // pixel buffer within 1 GiB.
  if (max_width == 0 || max_height == 0 || max_width > 16384 || max_height > 16384)
    return std::unexpected(std::string(tr("Invalid thumbnail size.", "Taille de vignette invalide.")));
  auto api = thumbnail_api(library);
  if (!api) return std::unexpected(api.error());
  // The library reads and draws in a copy of the process: a hostile file
  // that loops, eats memory or crashes it costs one thumbnail, nothing more.
  const std::string broken =
      tr("Not a valid PDF or damaged.", "Ce fichier n'est pas un PDF valide ou il est endommage.");
  platform::IsolationLimits limits;
  limits.time = kPdfThumbnailBounds.time;
  limits.memory = kPdfThumbnailBounds.memory;
  auto got = platform::run_isolated_within(
      [&] { return encode_thumbnail(first_page_here(&*api, path, max_width, max_height)); }, limits);
  // No reply came back from the copy, so there is no detail to show and the general text is used.
  if (!got) return std::unexpected(broken);
  return decode_thumbnail(*got, broken);
}

}  // namespace quillmoor
