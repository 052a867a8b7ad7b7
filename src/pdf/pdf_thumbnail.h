// Page 1 of a PDF as straight RGBA pixels, for thumbnails. Runs on the
// caller's thread through the engine library with a document of its own
// (the library keeps documents apart; the viewer's worker is not involved).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor {

struct PdfThumbnail {
  std::vector<uint8_t> rgba;  // width x height x 4, rows top to bottom, alpha 255
  uint32_t width = 0;
  uint32_t height = 0;
};

// The first page scaled to fit within max_width x max_height (aspect kept,
// at least 1 pixel a side), drawn by the engine library at `library`; an
// error text for a missing library, or a missing, huge, encrypted or broken
// file.
std::expected<PdfThumbnail, std::string> render_pdf_first_page(const std::filesystem::path& library,
                                                               const std::filesystem::path& path, uint32_t max_width,
                                                               uint32_t max_height);

}  // namespace quillmoor
