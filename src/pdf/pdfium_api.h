// The PDF engine library's entry points, resolved by name from a library
// loaded at run time (never linked), in the order the binding resolves them.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor {

struct FpdfSizeF {
  float width;
  float height;
};

struct PdfiumApi {
  void* module = nullptr;
  void (*FPDF_InitLibrary)() = nullptr;
  void (*FPDF_DestroyLibrary)() = nullptr;
  unsigned long (*FPDF_GetLastError)() = nullptr;
  void* (*FPDF_LoadMemDocument64)(const void*, size_t, const char*) = nullptr;
  void (*FPDF_CloseDocument)(void*) = nullptr;
  int (*FPDF_GetPageCount)(void*) = nullptr;
  int (*FPDF_GetPageSizeByIndexF)(void*, int, FpdfSizeF*) = nullptr;
  unsigned long (*FPDF_GetMetaText)(void*, const char*, void*, unsigned long) = nullptr;
  void* (*FPDF_LoadPage)(void*, int) = nullptr;
  void (*FPDF_ClosePage)(void*) = nullptr;
  int (*FPDF_PageToDevice)(void*, int, int, int, int, int, double, double, int*, int*) = nullptr;
  void* (*FPDFBitmap_CreateEx)(int, int, int, void*, int) = nullptr;
  int (*FPDFBitmap_FillRect)(void*, int, int, int, int, unsigned int) = nullptr;
  void (*FPDFBitmap_Destroy)(void*) = nullptr;
  void (*FPDF_RenderPageBitmap)(void*, void*, int, int, int, int, int, int) = nullptr;
  void* (*FPDFText_LoadPage)(void*) = nullptr;
  void (*FPDFText_ClosePage)(void*) = nullptr;
  int (*FPDFText_CountChars)(void*) = nullptr;
  int (*FPDFText_GetText)(void*, int, int, unsigned short*) = nullptr;
  void* (*FPDFText_FindStart)(void*, const unsigned short*, unsigned long, int) = nullptr;
  int (*FPDFText_FindNext)(void*) = nullptr;
  int (*FPDFText_GetSchResultIndex)(void*) = nullptr;
  int (*FPDFText_GetSchCount)(void*) = nullptr;
  void (*FPDFText_FindClose)(void*) = nullptr;
  int (*FPDFText_CountRects)(void*, int, int) = nullptr;
  int (*FPDFText_GetRect)(void*, int, double*, double*, double*, double*) = nullptr;
};

// The 26 export names, in resolution order.
extern const std::array<std::string_view, 26> kPdfiumExports;

// Loads the library and resolves every export; the first missing name stops
// (the library is unloaded again). Texts are the binding's French ones.
std::expected<PdfiumApi, std::string> load_pdfium_api(const std::filesystem::path& path);

}  // namespace quillmoor
