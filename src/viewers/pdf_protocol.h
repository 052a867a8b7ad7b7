// What a document viewer asks its engine and what the engine answers: the
// PDF engine and the comic-book loader speak the same protocol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillmoor {

namespace pdf_request {
struct Open {
  std::filesystem::path path;
  std::optional<std::string> password;
  uint64_t document_id = 0;
};
struct Close {
  uint64_t document_id = 0;
};
struct Render {
  uint64_t document_id = 0;
  size_t page = 0;
  uint64_t generation = 0;
  float scale = 1.0f;
};
struct Search {
  std::string query;
  uint64_t document_id = 0;
  uint64_t generation = 0;
};
struct PageText {
  uint64_t document_id = 0;
  size_t page = 0;
};
}  // namespace pdf_request

using PdfRequest = std::variant<pdf_request::Open, pdf_request::Close, pdf_request::Render, pdf_request::Search,
                                pdf_request::PageText>;

struct PdfMatch {
  size_t page = 0;
  size_t first_char = 0;
  size_t char_count = 0;
};

namespace pdf_reply {
struct Opened {
  std::vector<std::pair<float, float>> page_sizes;
  std::optional<std::string> title;
  uint64_t document_id = 0;
  // Opened, but not everything: what the viewer shows beside the pages.
  std::optional<std::string> notice;
};
struct OpenFailed {
  std::string message;
  uint64_t document_id = 0;
  bool needs_password = false;
};
struct Rendered {
  std::vector<uint8_t> pixels;  // RGBA, rows top to bottom, width * 4 bytes a row
  uint64_t document_id = 0;
  size_t page = 0;
  uint64_t generation = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1.0f;
};
struct RenderFailed {
  uint64_t document_id = 0;
  size_t page = 0;
  uint64_t generation = 0;
};
struct SearchResults {
  std::vector<PdfMatch> matches;
  uint64_t document_id = 0;
  uint64_t generation = 0;
};
struct PageText {
  std::string text;
  uint64_t document_id = 0;
  size_t page = 0;
};
}  // namespace pdf_reply

using PdfReply = std::variant<pdf_reply::Opened, pdf_reply::OpenFailed, pdf_reply::Rendered, pdf_reply::RenderFailed,
                              pdf_reply::SearchResults, pdf_reply::PageText>;

}  // namespace quillmoor
