/* An engine library that exports every entry point but the last one
   (FPDFText_GetRect): the binding must refuse it by that name. */
int FPDF_InitLibrary(void) { return 0; }
/* A C symbol carries its name but not its parameters, so these empty bodies are enough for a
   lookup by name. */
int FPDF_DestroyLibrary(void) { return 0; }
int FPDF_GetLastError(void) { return 0; }
int FPDF_LoadMemDocument64(void) { return 0; }
int FPDF_CloseDocument(void) { return 0; }
int FPDF_GetPageCount(void) { return 0; }
int FPDF_GetPageSizeByIndexF(void) { return 0; }
int FPDF_GetMetaText(void) { return 0; }
int FPDF_LoadPage(void) { return 0; }
int FPDF_ClosePage(void) { return 0; }
int FPDF_PageToDevice(void) { return 0; }
int FPDFBitmap_CreateEx(void) { return 0; }
int FPDFBitmap_FillRect(void) { return 0; }
int FPDFBitmap_Destroy(void) { return 0; }
int FPDF_RenderPageBitmap(void) { return 0; }
int FPDFText_LoadPage(void) { return 0; }
int FPDFText_ClosePage(void) { return 0; }
int FPDFText_CountChars(void) { return 0; }
int FPDFText_GetText(void) { return 0; }
int FPDFText_FindStart(void) { return 0; }
int FPDFText_FindNext(void) { return 0; }
int FPDFText_GetSchResultIndex(void) { return 0; }
int FPDFText_GetSchCount(void) { return 0; }
int FPDFText_FindClose(void) { return 0; }
/* The list has to stop here: with FPDFText_GetRect added, the test that expects that name in the
   error would no longer get it. Removing another function could change which name is reported. */
int FPDFText_CountRects(void) { return 0; }
