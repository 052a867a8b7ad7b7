// The C interface of the engine library: the usual PDFium names, types and
// error codes, so the viewer binds it by name exactly as it would bind PDFium.
#pragma once

#include <cstddef>

extern "C" {

// Separate incomplete types let the compiler reject a page passed as a document. They point at the
// engine's own structs, which doc_of and its siblings cast back to.
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_schhandle_t__* FPDF_SCHHANDLE;
typedef int FPDF_BOOL;
typedef unsigned int FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;
// UTF-16 units ended by a zero unit; there is no length argument, so the terminator is required.
typedef const unsigned short* FPDF_WIDESTRING;

// Must keep the same layout as FpdfSizeF on the binding side, which passes its own struct.
typedef struct FS_SIZEF_ {
  float width;
  float height;
} FS_SIZEF;

#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

// The one format FPDFBitmap_CreateEx accepts: four bytes a pixel, stored B, G, R, A.
#define FPDFBitmap_BGRA 4
#define FPDF_ANNOT 0x01
#define FPDF_LCD_TEXT 0x02
#define FPDF_MATCHCASE 0x01
#define FPDF_MATCHWHOLEWORD 0x02

// Keeps the symbol visible to dlsym even when the library is built with hidden visibility.
#define FPDF_EXPORT __attribute__((visibility("default")))

// Lookup is by unmangled name alone, so a changed signature here must be repeated by hand in
// PdfiumApi.
FPDF_EXPORT void FPDF_InitLibrary();
FPDF_EXPORT void FPDF_DestroyLibrary();
FPDF_EXPORT unsigned long FPDF_GetLastError();
// The data is read in place and must outlive the document.
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);
FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);
FPDF_EXPORT unsigned long FPDF_GetMetaText(FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer,
                                           unsigned long buflen);
FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
FPDF_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                                        double page_x, double page_y, int* device_x, int* device_y);
// With a null first_scan the bitmap owns its pixels; otherwise the caller's buffer must last until
// FPDFBitmap_Destroy.
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                          FPDF_DWORD color);
// May still write a postponed fill into the pixels, so free the caller's buffer after this call,
// not before.
FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                       int size_y, int rotate, int flags);
FPDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
FPDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
FPDF_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
// The result buffer needs room for count + 1 units.
FPDF_EXPORT int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
FPDF_EXPORT FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags,
                                              int start_index);
FPDF_EXPORT FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle);
FPDF_EXPORT int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle);
FPDF_EXPORT int FPDFText_GetSchCount(FPDF_SCHHANDLE handle);
FPDF_EXPORT void FPDFText_FindClose(FPDF_SCHHANDLE handle);
// Fills the list FPDFText_GetRect reads from, replacing the previous answer.
FPDF_EXPORT int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_EXPORT FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top,
                                       double* right, double* bottom);
}
