/*
 * Binds a PDF engine at run time: it opens the shared library, looks up the names in
 * kPdfiumExports one by one and stores every address in the function pointer at the same position
 * of a slots table. The two tables run in parallel, so an entry added, removed or moved in one
 * needs the same change in the other. The caller gets either a fully bound PdfiumApi or an error
 * text. On success the library stays open, with its handle in the module field.
 */
#include "pdf/pdfium_api.h"

#include <dlfcn.h>

namespace quillmoor {

const std::array<std::string_view, 26> kPdfiumExports = {
    "FPDF_InitLibrary", "FPDF_DestroyLibrary", "FPDF_GetLastError", "FPDF_LoadMemDocument64",
    "FPDF_CloseDocument", "FPDF_GetPageCount", "FPDF_GetPageSizeByIndexF", "FPDF_GetMetaText",
    "FPDF_LoadPage", "FPDF_ClosePage", "FPDF_PageToDevice", "FPDFBitmap_CreateEx",
    "FPDFBitmap_FillRect", "FPDFBitmap_Destroy", "FPDF_RenderPageBitmap", "FPDFText_LoadPage",
    "FPDFText_ClosePage", "FPDFText_CountChars", "FPDFText_GetText", "FPDFText_FindStart",
    "FPDFText_FindNext", "FPDFText_GetSchResultIndex", "FPDFText_GetSchCount", "FPDFText_FindClose",
    "FPDFText_CountRects", "FPDFText_GetRect",
};

namespace {

template <typename Fn>
void* slot_address(Fn*& slot) {
  // Takes the address of the pointer, not its value, so slots of different signatures fit one
  // array and can be written through.
  return static_cast<void*>(&slot);
}

}  // namespace

std::expected<PdfiumApi, std::string> load_pdfium_api(const std::filesystem::path& path) {
  // Lazy binding: every export is looked up below anyway, and the engine's
  // own dependencies (thousands of poppler symbols) bind as they are used,
  // which keeps the first document's opening short.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    const char* err = dlerror();
    return std::unexpected("Impossible de charger " + path.string() + " : " + (err ? err : "?"));
  }
  PdfiumApi api;
  api.module = module;
  // The same order as kPdfiumExports.
  void* const slots[] = {
      slot_address(api.FPDF_InitLibrary), slot_address(api.FPDF_DestroyLibrary),
      slot_address(api.FPDF_GetLastError), slot_address(api.FPDF_LoadMemDocument64),
      slot_address(api.FPDF_CloseDocument), slot_address(api.FPDF_GetPageCount),
      slot_address(api.FPDF_GetPageSizeByIndexF), slot_address(api.FPDF_GetMetaText),
      slot_address(api.FPDF_LoadPage), slot_address(api.FPDF_ClosePage),
      slot_address(api.FPDF_PageToDevice), slot_address(api.FPDFBitmap_CreateEx),
      slot_address(api.FPDFBitmap_FillRect), slot_address(api.FPDFBitmap_Destroy),
      slot_address(api.FPDF_RenderPageBitmap), slot_address(api.FPDFText_LoadPage),
      slot_address(api.FPDFText_ClosePage), slot_address(api.FPDFText_CountChars),
      slot_address(api.FPDFText_GetText), slot_address(api.FPDFText_FindStart),
      slot_address(api.FPDFText_FindNext), slot_address(api.FPDFText_GetSchResultIndex),
      slot_address(api.FPDFText_GetSchCount), slot_address(api.FPDFText_FindClose),
      slot_address(api.FPDFText_CountRects), slot_address(api.FPDFText_GetRect),
  };
  // Compares lengths only: two swapped entries still compile and would put an address behind the
  // wrong signature.
  static_assert(std::size(slots) == kPdfiumExports.size());
  for (size_t i = 0; i < kPdfiumExports.size(); ++i) {
    // dlsym needs a terminated string, which a string_view does not promise, hence the copy.
    void* sym = dlsym(module, std::string(kPdfiumExports[i]).c_str());
    if (!sym) {
      // Addresses found so far become invalid here, but they vanish with the local api.
      dlclose(module);
      return std::unexpected("Fonction PDFium introuvable dans la DLL : " + std::string(kPdfiumExports[i]));
    }
    // Function and object pointers share one representation on this platform.
    std::memcpy(slots[i], &sym, sizeof sym);
  }
  return api;
}

}  // namespace quillmoor
