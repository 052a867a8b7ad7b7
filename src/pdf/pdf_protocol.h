// The messages between a PDF viewer and the engine thread that serves it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmoor {

// Page units (PDF points), y upwards from the page's bottom edge: top >= bottom.
struct PdfMatchRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct PdfMatch {
  std::vector<PdfMatchRect> rects;  // never empty
  uint64_t page = 0;
};

namespace pdf_request {
struct Open {
  std::filesystem::path path;
  std::optional<std::string> password;
  uint64_t doc_id = 0;
};
struct Close {
  uint64_t doc_id = 0;
};
struct Render {
  uint64_t doc_id = 0;
  uint64_t page = 0;
  uint64_t serial = 0;
  float scale = 1;
};
struct Search {
  std::string query;
  uint64_t doc_id = 0;
  uint64_t serial = 0;
};
struct PageText {
  uint64_t doc_id = 0;
  uint64_t page = 0;
};
}  // namespace pdf_request

using PdfRequest = std::variant<pdf_request::Open, pdf_request::Close, pdf_request::Render, pdf_request::Search,
                                pdf_request::PageText>;

namespace pdf_reply {
struct Opened {
  std::vector<std::array<float, 2>> page_sizes;  // width, height per page
  std::optional<std::string> title;
  uint64_t doc_id = 0;
  // Opened, but not everything (a comic partly unpacked): shown beside the pages.
  std::optional<std::string> notice;
};
struct OpenFailed {
  std::string message;
  uint64_t doc_id = 0;
  bool needs_password = false;
};
struct Rendered {
  std::vector<uint8_t> pixels;  // RGBA, rows top to bottom, no padding
  uint64_t doc_id = 0;
  uint64_t page = 0;
  uint64_t serial = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  float scale = 1;
};
struct RenderFailed {
  uint64_t doc_id = 0;
  uint64_t page = 0;
  uint64_t serial = 0;
  std::string message;  // why, where the engine can tell
};
struct SearchResults {
  std::vector<PdfMatch> matches;
  uint64_t doc_id = 0;
  uint64_t serial = 0;
};
struct PageText {
  std::string text;
  uint64_t doc_id = 0;
  uint64_t page = 0;
};
}  // namespace pdf_reply

using PdfReply = std::variant<pdf_reply::Opened, pdf_reply::OpenFailed, pdf_reply::Rendered, pdf_reply::RenderFailed,
                              pdf_reply::SearchResults, pdf_reply::PageText>;

uint64_t pdf_reply_doc_id(const PdfReply& reply);

}  // namespace quillmoor
